#include "shared/Tini.h"

#include "shared/Cp1251.h"
#include "shared/FileIo.h"
#include "shared/IniDocument.h"
#include "shared/TextUtils.h"

namespace zentrova {
namespace {

// Writes a key under the folder lock. With onlyIfMissing the key is left alone when another
// writer created it meanwhile, so a default never overwrites a value.
bool WriteKey(const std::string& path, std::string_view section, std::string_view key, std::string_view value,
              bool onlyIfMissing) {
    FolderLock lock(FolderOf(path));
    if (!lock.Locked())
        return false;
    FileImage image = ReadImage(path, Tini::kMaxFileSize);
    if (image.status == ReadStatus::Failed)
        return false; // never replace a file we could not read: its keys would be lost

    const std::string section1251 = Utf8ToCp1251(section);
    const std::string key1251 = Utf8ToCp1251(key);
    IniDocument doc(image.bytes);
    if (onlyIfMissing && doc.Contains(section1251, key1251))
        return true;
    doc.Set(section1251, key1251, Utf8ToCp1251(value));
    std::string out = doc.Serialize();
    if (image.status == ReadStatus::Ok && out == image.bytes)
        return true;
    return ReplaceFile(path, out, image.mode);
}

std::optional<std::string> Lookup(const std::string& path, std::string_view section, std::string_view key) {
    FileImage image = ReadImage(path, Tini::kMaxFileSize);
    if (image.status != ReadStatus::Ok)
        return std::nullopt;
    auto v = IniDocument(image.bytes).Get(Utf8ToCp1251(section), Utf8ToCp1251(key));
    if (!v)
        return std::nullopt;
    return Cp1251ToUtf8(*v);
}

} // namespace

Tini::Tini(std::string path) : m_path(std::move(path)) {}

std::string Tini::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    auto v = Lookup(m_path, section, key);
    return v ? *v : std::string(defaultValue);
}

int Tini::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    auto v = Lookup(m_path, section, key);
    int n = 0;
    return v && ParseInt(*v, n) ? n : defaultValue;
}

bool Tini::ValueExists(std::string_view section, std::string_view key) const {
    return Lookup(m_path, section, key).has_value();
}

bool Tini::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    return WriteKey(m_path, section, key, value, false);
}

bool Tini::WriteInteger(std::string_view section, std::string_view key, int value) {
    return WriteString(section, key, std::to_string(value));
}

std::string Tini::ReadStringEx(std::string_view section, std::string_view key, std::string_view defaultValue) {
    if (auto v = Lookup(m_path, section, key))
        return *v;
    WriteKey(m_path, section, key, defaultValue, true);
    return std::string(defaultValue);
}

int Tini::ReadIntegerEx(std::string_view section, std::string_view key, int defaultValue) {
    if (auto v = Lookup(m_path, section, key)) {
        int n = 0;
        return ParseInt(*v, n) ? n : defaultValue;
    }
    WriteKey(m_path, section, key, std::to_string(defaultValue), true);
    return defaultValue;
}

} // namespace zentrova

/*
 * Reads and writes keys of one INI file whose bytes are Windows-1251, while callers pass and
 * receive UTF-8. Each read loads and parses the whole file afresh. Each write goes through
 * WriteKeys, which takes the folder lock, reads the file again, applies the changes and replaces
 * the file only when its bytes differ. The Ex reads also store a missing key's default, but do not
 * overwrite a value that another writer stored in the meantime.
 */
#include "shared/Tini.h"

#include "shared/Cp1251.h"
#include "shared/FileIo.h"
#include "shared/IniDocument.h"
#include "shared/TextUtils.h"

#include <cstdio>

namespace zentrova {
namespace {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Writes keys of one section under the folder lock. With onlyIfMissing a key is left alone when
// another writer created it meanwhile, so a default never overwrites a value.
bool WriteKeys(const std::string& path, std::string_view section, const KeyValues& values, bool onlyIfMissing,
               size_t maxBytes) {
    // One bad pair refuses the whole batch before the lock is taken, so none of its keys is
    // written.
    for (const auto& [key, value] : values)
        if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) {
            std::fprintf(stderr, "zentrova: %s not written: [%s] %s holds a NUL byte\n", path.c_str(),
                         std::string(section).c_str(), key.c_str());
            return false;
        }
    // The lock is held from the read through the replacement, so writers that share it cannot lose
    // each other's keys.
    FolderLock lock(FolderOf(path));
    if (!lock.Locked())
        return false;
    FileImage image = ReadImage(path, Tini::kMaxFileSize);
    if (image.status == ReadStatus::Failed)
        return false; // never replace a file we could not read: its keys would be lost

    const std::string section1251 = Utf8ToCp1251(section);
    IniDocument doc(image.bytes);
    for (const auto& [key, value] : values) {
        const std::string key1251 = Utf8ToCp1251(key);
        // This check runs against the copy read under the lock, not against what the caller saw
        // earlier.
        if (!onlyIfMissing || !doc.Contains(section1251, key1251))
            doc.Set(section1251, key1251, Utf8ToCp1251(value));
    }
    std::string out = doc.Serialize();
    // Only a file that was read whole is compared; for any other status the result is always
    // written.
    if (image.status == ReadStatus::Ok && out == image.bytes)
        return true;
    if (out.size() > maxBytes) {
        std::fprintf(stderr, "zentrova: %s not written: it would grow to %zu bytes, past the %zu its readers take\n",
                     path.c_str(), out.size(), maxBytes);
        return false;
    }
    // The new file gets the mode that the read reported for the old one.
    return ReplaceFile(path, out, image.mode);
}

bool WriteKey(const std::string& path, std::string_view section, std::string_view key, std::string_view value,
              bool onlyIfMissing, size_t maxBytes) {
    return WriteKeys(path, section, {{std::string(key), std::string(value)}}, onlyIfMissing, maxBytes);
}

std::optional<std::string> Lookup(const std::string& path, std::string_view section, std::string_view key) {
    FileImage image = ReadImage(path, Tini::kMaxFileSize);
    // Any unread file, failed or otherwise, makes every key look missing, so readers fall back to
    // their defaults.
    if (image.status != ReadStatus::Ok)
        return std::nullopt;
    auto v = IniDocument(image.bytes).Get(Utf8ToCp1251(section), Utf8ToCp1251(key));
    if (!v)
        return std::nullopt;
    return Cp1251ToUtf8(*v);
}

} // namespace

bool Tini::WriteStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values) {
    return WriteKeys(m_path, section, values, false, m_maxWrittenBytes);
}

std::vector<std::string> Tini::ReadStringsEx(std::string_view section,
                                             const std::vector<std::pair<std::string, std::string>>& keysAndDefaults) {
    FileImage image = ReadImage(m_path, kMaxFileSize);
    // An unreadable file parses as empty, so every key is queued as missing. If the read failed,
    // WriteKeys then refuses and the file stays untouched.
    IniDocument doc(image.status == ReadStatus::Ok ? std::string_view(image.bytes) : std::string_view());
    const std::string section1251 = Utf8ToCp1251(section);
    std::vector<std::string> values;
    KeyValues missing;
    for (const auto& [key, def] : keysAndDefaults) {
        if (auto v = doc.Get(section1251, Utf8ToCp1251(key))) {
            values.push_back(Cp1251ToUtf8(*v));
        } else {
            values.push_back(def);
            missing.emplace_back(key, def);
        }
    }
    // All missing keys go into a single write. Its result is ignored, and the defaults are
    // returned either way.
    if (!missing.empty())
        WriteKeys(m_path, section, missing, true, m_maxWrittenBytes);
    return values;
}

Tini::Tini(std::string path, size_t maxWrittenBytes) : m_path(std::move(path)), m_maxWrittenBytes(maxWrittenBytes) {}

std::string Tini::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    auto v = Lookup(m_path, section, key);
    return v ? *v : std::string(defaultValue);
}

int Tini::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    auto v = Lookup(m_path, section, key);
    int n = 0;
    // A value that is not a number gives the default and leaves the file as it is.
    return v && ParseInt(*v, n) ? n : defaultValue;
}

bool Tini::ValueExists(std::string_view section, std::string_view key) const {
    return Lookup(m_path, section, key).has_value();
}

bool Tini::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    return WriteKey(m_path, section, key, value, false, m_maxWrittenBytes);
}

bool Tini::WriteInteger(std::string_view section, std::string_view key, int value) {
    return WriteString(section, key, std::to_string(value));
}

std::string Tini::ReadStringEx(std::string_view section, std::string_view key, std::string_view defaultValue) {
    if (auto v = Lookup(m_path, section, key))
        return *v;
    // The default is stored only if the key is still missing under the lock. If another writer
    // created the key meanwhile, its value stays in the file, but this call still returns the
    // default.
    WriteKey(m_path, section, key, defaultValue, true, m_maxWrittenBytes);
    return std::string(defaultValue);
}

int Tini::ReadIntegerEx(std::string_view section, std::string_view key, int defaultValue) {
    if (auto v = Lookup(m_path, section, key)) {
        int n = 0;
        // A value that is present but not a number gives the default and is not rewritten.
        return ParseInt(*v, n) ? n : defaultValue;
    }
    WriteKey(m_path, section, key, std::to_string(defaultValue), true, m_maxWrittenBytes);
    return defaultValue;
}

} // namespace zentrova

#include "console/core/KivraListFile.h"

#include "shared/Cp1251.h"
#include "shared/FileIo.h"
#include "shared/IniDocument.h"
#include "shared/TextUtils.h"
#include "shared/Tini.h"

#include <algorithm>

namespace zentrova::console {
namespace {

int IntOr(const IniDocument& doc, const std::string& section, const char* key, int fallback) {
    auto text = doc.Get(section, key);
    int value = 0;
    if (!text || !ParseInt(*text, value))
        return fallback;
    return value;
}

std::string TextOr(const IniDocument& doc, const std::string& section, const char* key) {
    auto text = doc.Get(section, key);
    return text ? Cp1251ToUtf8(*text) : std::string();
}

} // namespace

KivraMainKeys KivraListFile::ReadMainKeys() const {
    Tini ini(m_path);
    KivraMainKeys keys;
    keys.ReceiveTimeout = ini.ReadIntegerEx("Main", "ReceiveTimeout", 500);
    keys.OnlyViewMode = ini.ReadIntegerEx("Main", "OnlyViewMode", 0);
    keys.StartHide = ini.ReadIntegerEx("Main", "StartHide", 1);
    keys.MaxParallelPolls = ini.ReadIntegerEx("Main", "MaxParallelPolls", 64);
    return keys;
}

ListFileStatus KivraListFile::ReadListUPS(UpsListTable& table) const {
    table.Clear();
    FileImage image = ReadImage(m_path, kMaxFileSize);
    if (image.status == ReadStatus::Failed)
        return ListFileStatus::Refused;
    if (image.status == ReadStatus::Missing)
        return ListFileStatus::Loaded;
    IniDocument doc(image.bytes);
    int count = std::clamp(IntOr(doc, "UpsList", "LineCount", 0), 0, kMaxRows);
    table.Rows().reserve(static_cast<size_t>(count));
    for (int n = 1; n <= count; ++n) {
        std::string section = "Ups" + std::to_string(n);
        UpsRow row;
        // A key taken by an earlier row becomes the largest + 1; children keep the old key.
        row.Key_ID = table.GetNewKey_ID(IntOr(doc, section, "Key_ID", n));
        row.Parent_ID = IntOr(doc, section, "Parent_ID", n);
        row.isGroup = IntOr(doc, section, "isGroup", 0);
        row.UPSserverIP = TextOr(doc, section, "UPSserverIP");
        row.UDPport = IntOr(doc, section, "UDPport", 0);
        row.UPSName = TextOr(doc, section, "UPSName");
        row.AcPass = TextOr(doc, section, "AcPass");
        table.Rows().push_back(std::move(row));
    }
    return ListFileStatus::Loaded;
}

bool KivraListFile::SaveUpsList(const UpsListTable& table) const {
    // One read-modify-write of the whole file under the folder lock, as every ini write here does,
    // but with one replacement for all rows instead of one per key.
    FolderLock lock(FolderOf(m_path));
    if (!lock.Locked())
        return false;
    FileImage image = ReadImage(m_path, kMaxFileSize);
    if (image.status == ReadStatus::Failed)
        return false;
    IniDocument doc(image.bytes);
    doc.Set("UpsList", "LineCount", std::to_string(table.Rows().size()));
    int n = 0;
    for (const UpsRow& row : table.Rows()) {
        std::string section = "Ups" + std::to_string(++n);
        doc.Set(section, "Key_ID", std::to_string(row.Key_ID));
        doc.Set(section, "Parent_ID", std::to_string(row.Parent_ID));
        doc.Set(section, "isGroup", std::to_string(row.isGroup));
        doc.Set(section, "UPSserverIP", Utf8ToCp1251(row.UPSserverIP));
        doc.Set(section, "UDPport", std::to_string(row.UDPport));
        doc.Set(section, "UPSName", Utf8ToCp1251(row.UPSName));
        doc.Set(section, "AcPass", Utf8ToCp1251(row.AcPass));
    }
    return ReplaceFile(m_path, doc.Serialize(), image.status == ReadStatus::Ok ? image.mode : 0644);
}

bool KivraListFile::ImportUpsList(const std::string& tessbarPath, UpsListTable& table) {
    FileImage image = ReadImage(tessbarPath, Tini::kMaxFileSize);
    if (image.status != ReadStatus::Ok)
        return false;
    IniDocument doc(image.bytes);
    int count = std::clamp(IntOr(doc, "Harvola", "LineCount", 0), 0, kMaxRows);
    table.Clear();
    for (int n = 1; n <= count; ++n) {
        std::string section = "Ups" + std::to_string(n);
        table.AddUps(TextOr(doc, section, "ComPort"), TextOr(doc, section, "UPSserverIP"),
                     IntOr(doc, section, "UDPport", 7050), TextOr(doc, section, "AcPass"));
    }
    return true;
}

} // namespace zentrova::console

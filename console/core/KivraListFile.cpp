#include "console/core/KivraListFile.h"

#include "shared/ConfiguredLines.h"
#include "shared/Cp1251.h"
#include "shared/FileIo.h"
#include "shared/IniSections.h"
#include "shared/TextUtils.h"
#include "shared/Tini.h"

#include <algorithm>
#include <unordered_set>

namespace zentrova::console {
namespace {

int IntOr(const IniSections& doc, const std::string& section, const char* key, int fallback) {
    auto text = doc.Get(section, key);
    int value = 0;
    if (!text || !ParseInt(*text, value))
        return fallback;
    return value;
}

std::string TextOr(const IniSections& doc, const std::string& section, const char* key) {
    auto text = doc.Get(section, key);
    return text ? Cp1251ToUtf8(*text) : std::string();
}

} // namespace

std::string KivraListFile::Refusal(const FileImage& image) {
    if (image.status == ReadStatus::Failed)
        return "слишком большой, не обычный файл или недоступен";
    if (image.status != ReadStatus::Ok)
        return {};
    const std::string& b = image.bytes;
    if (b.starts_with("\xFF\xFE") || b.starts_with("\xFE\xFF"))
        return "в кодировке UTF-16, а список хранится в Windows-1251; преобразуйте его (iconv -f UTF-16 -t CP1251)";
    // No text file holds a NUL byte: this one is binary or damaged, and a write would bury its rows.
    if (b.find('\0') != std::string::npos)
        return "не текстовый файл (в нем есть нулевые байты)";
    return {};
}

KivraMainKeys KivraListFile::ReadMainKeys() const {
    KivraMainKeys keys;
    const FileImage image = ReadImage(m_path, kMaxFileSize);
    if (!Refusal(image).empty())
        return keys;
    // One read of the file for the keys, indexed by section (the rows are not parsed), and one
    // write of the defaults only when some were missing: a list of thousands of rows is parsed
    // once, not once per key.
    if (image.status == ReadStatus::Ok) {
        const IniSections doc(image.bytes);
        if (doc.Get("Main", "ReceiveTimeout") && doc.Get("Main", "OnlyViewMode") && doc.Get("Main", "StartHide") &&
            doc.Get("Main", "MaxParallelPolls")) {
            keys.ReceiveTimeout = IntOr(doc, "Main", "ReceiveTimeout", 500);
            keys.OnlyViewMode = IntOr(doc, "Main", "OnlyViewMode", 0);
            keys.StartHide = IntOr(doc, "Main", "StartHide", 1);
            keys.MaxParallelPolls = IntOr(doc, "Main", "MaxParallelPolls", 64);
            return keys;
        }
    }
    Tini ini(m_path);
    const std::vector<std::string> values = ini.ReadStringsEx(
        "Main", {{"ReceiveTimeout", "500"}, {"OnlyViewMode", "0"}, {"StartHide", "1"}, {"MaxParallelPolls", "64"}});
    auto integer = [&](size_t i, int fallback) {
        int n = 0;
        return ParseInt(values[i], n) ? n : fallback; // a key that is no integer stays as it is
    };
    keys.ReceiveTimeout = integer(0, 500);
    keys.OnlyViewMode = integer(1, 0);
    keys.StartHide = integer(2, 1);
    keys.MaxParallelPolls = integer(3, 64);
    return keys;
}

ListFileStatus KivraListFile::ReadListUPS(UpsListTable& table, std::string* why) const {
    table.Clear();
    FileImage image = ReadImage(m_path, kMaxFileSize);
    if (std::string refusal = Refusal(image); !refusal.empty()) {
        if (why)
            *why = std::move(refusal);
        return ListFileStatus::Refused;
    }
    if (image.status == ReadStatus::Missing)
        return ListFileStatus::Loaded;
    const IniSections doc(image.bytes);
    int count = std::clamp(IntOr(doc, "UpsList", "LineCount", 0), 0, kMaxRows);
    std::unordered_set<int> taken;
    int largest = 0;
    for (int n = 1; n <= count; ++n) {
        std::string section = "Ups" + std::to_string(n);
        // Only rows the file holds: a LineCount beyond its sections (one stray number) would
        // otherwise fill the list, the slots and the tree with empty rows.
        if (!doc.HasSection(section))
            continue;
        UpsRow row;
        // A key taken by an earlier row becomes the largest + 1; children keep the old key. As
        // UpsListTable::GetNewKey_ID decides, with the keys so far kept in a set.
        const int wanted = IntOr(doc, section, "Key_ID", n);
        row.Key_ID = wanted > 0 && !taken.contains(wanted) ? wanted : largest + 1;
        taken.insert(row.Key_ID);
        largest = std::max(largest, row.Key_ID);
        row.Parent_ID = IntOr(doc, section, "Parent_ID", n);
        row.isGroup = IntOr(doc, section, "isGroup", 0);
        row.UPSserverIP = TextOr(doc, section, "UPSserverIP");
        row.UDPport = IntOr(doc, section, "UDPport", 0);
        row.UPSName = TextOr(doc, section, "UPSName");
        row.AcPass = TextOr(doc, section, "AcPass");
        row.Tls = IntOr(doc, section, "Tls", 0) != 0 ? 1 : 0;
        row.TlsFingerprint = TextOr(doc, section, "TlsFingerprint");
        row.TlsDeclined = TextOr(doc, section, "TlsDeclined");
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
    if (!Refusal(image).empty())
        return false;
    IniSections doc(image.bytes);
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
        // Only rows that ever had TLS carry its keys, so a list without TLS is written as before; a
        // section a TLS row left keeps them, overwritten, as there is no removing a key here.
        if (row.Tls || doc.Get(section, "Tls"))
            doc.Set(section, "Tls", row.Tls ? "1" : "0");
        if (!row.TlsFingerprint.empty() || doc.Get(section, "TlsFingerprint"))
            doc.Set(section, "TlsFingerprint", row.TlsFingerprint);
        if (!row.TlsDeclined.empty() || doc.Get(section, "TlsDeclined"))
            doc.Set(section, "TlsDeclined", row.TlsDeclined);
    }
    return ReplaceFile(m_path, doc.Serialize(), image.status == ReadStatus::Ok ? image.mode : 0644);
}

bool KivraListFile::ImportUpsList(const std::string& tessbarPath, UpsListTable& table) {
    FileImage image = ReadImage(tessbarPath, Tini::kMaxFileSize);
    if (image.status != ReadStatus::Ok)
        return false;
    const ConfiguredLines config(image.bytes);
    table.Clear();
    // A line without its section is none (its agent refuses to start): a stray LineCount adds no rows.
    for (int n : config.SectionNumbers(std::min(config.LineCount(), kMaxRows))) {
        const ConfiguredLine line = config.Line(n);
        // An agent listening on every address is reached on the loopback; a line without an
        // address stays without one, for the user to fill in.
        table.AddUps(line.connect, line.address.empty() ? "" : line.ClientHost(), line.port, line.storedPass);
    }
    return true;
}

} // namespace zentrova::console

/*
 * Loads the agent configuration into a TessbarConfig and writes edits back while keeping the rest
 * of the file as it was. Loading reads the service keys and the [UpsN] sections through
 * ConfiguredLines, converting CP1251 text to UTF-8 and cutting fields to the grid's widths. Saving
 * validates the table, locks the folder and re-reads the file, then splits it into Blocks. It
 * builds each line's section from the section that line was loaded from, sets the edited keys
 * through IniDocument, and replaces the file only if the result stays within the size limit.
 */
#include "configurator/core/ConfigFile.h"

#include "shared/ConfigCheck.h"
#include "shared/ConfiguredLines.h"
#include "shared/Cp1251.h"
#include "shared/FileIo.h"
#include "shared/IniDocument.h"
#include "shared/TextUtils.h"
#include "shared/Tini.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace zentrova::tessbar {
namespace {

// The section that holds LineCount, ComPortMax and IPAddressDefault.
constexpr const char* kService = "Harvola";
constexpr const char* kRightsHint =
    "Настройки не сохранены: нужны права на запись в папку Data (член группы zentrova) или запуск от root.";

// The file as its sections: a block is a header line and the lines up to the next header (the
// first block holds what precedes any header and has no name). Sections are looked up by name
// once, so a file with thousands of lines loads in one pass.
struct Block {
    std::optional<std::string> name;
    std::vector<std::string> lines; // header included
};

// Splitting happens only at "\n", so on a CRLF file each line keeps its trailing "\r". Serialize
// adds back only "\n", so CRLF survives, and a last line without a newline gains one.
struct Blocks {
    std::vector<Block> blocks;
    std::unordered_map<std::string, size_t> first; // upper-cased name -> first block of that name
    bool crlf = false;

    // An empty file gives a single unnamed block with no lines.
    explicit Blocks(const std::string& bytes) {
        crlf = bytes.find("\r\n") != std::string::npos;
        blocks.push_back(Block{});
        size_t pos = 0;
        while (pos < bytes.size()) {
            size_t end = bytes.find('\n', pos);
            std::string line = bytes.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            pos = end == std::string::npos ? bytes.size() : end + 1;
            if (auto section = IniDocument::SectionOf(line)) {
                Block b;
                b.name = std::string(*section);
                b.lines.push_back(line);
                // emplace leaves an existing entry in place, so with two sections of one name Find
                // returns the first.
                first.emplace(UpperAscii(*b.name), blocks.size());
                blocks.push_back(std::move(b));
            } else {
                blocks.back().lines.push_back(std::move(line));
            }
        }
    }
    const Block* Find(const std::string& name) const {
        auto it = first.find(UpperAscii(name));
        return it == first.end() ? nullptr : &blocks[it->second];
    }
    // The block's text on its own, so one section can be edited without parsing the whole file
    // again.
    static IniDocument Document(const Block& b) {
        std::string text;
        for (const auto& l : b.lines)
            text += l + "\n";
        return IniDocument(text);
    }
    std::string Serialize() const {
        std::string out;
        for (const auto& b : blocks)
            for (const auto& l : b.lines)
                out += l + "\n";
        return out;
    }
};

// A byte starts a character unless it is a continuation byte (10xxxxxx); when the character after
// width characters begins, the text ends just before it. For example, "Привет" with width 3 gives
// "При", 6 bytes.
std::string Cut(const std::string& utf8, int width) {
    // Counts characters, not bytes, as the grid does.
    int chars = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            if (chars == width)
                return utf8.substr(0, i);
            ++chars;
        }
    }
    return utf8;
}

std::string FromFile(const std::optional<std::string>& v) {
    // The file stores CP1251; an absent key gives an empty string.
    return v ? Cp1251ToUtf8(*v) : std::string();
}

} // namespace

ConfigLoad ReadConfig(const std::string& fileName) {
    ConfigLoad load;
    FileImage image = ReadImage(fileName, Tini::kMaxFileSize);
    // An unreadable file leaves the config at its defaults with readFailed set, so callers can
    // refuse to save over it.
    if (image.status == ReadStatus::Failed) {
        load.readFailed = true;
        return load;
    }
    const ConfiguredLines file(image.bytes);
    const IniSections& doc = file.Document();
    // The default stands when the key is absent or not a whole number.
    auto integer = [](const std::optional<std::string>& v, int def) {
        int n = def;
        return v && ParseInt(*v, n) ? n : def;
    };
    int lineCount = file.LineCount();
    load.storedLineCount = lineCount;
    load.config.comPortMax = integer(doc.Get(kService, "ComPortMax"), 4);
    // A value outside 1..255 falls back to 4, the same as an absent key.
    if (load.config.comPortMax < 1 || load.config.comPortMax > 255)
        load.config.comPortMax = 4;
    load.config.ipAddressDefault = FromFile(doc.Get(kService, "IPAddressDefault").value_or("127.0.0.1"));
    if (lineCount < 0 || lineCount > kMaxLines) {
        load.linesCut = true;
        // A negative count loads no lines; one above kMaxLines loads the first kMaxLines.
        lineCount = lineCount < 0 ? 0 : kMaxLines;
    }
    // A count far beyond the sections present (a stray digit) would fill the table with empty
    // lines, each saved as a section of its own: the table ends at the last section there is.
    const std::vector<int> sections = file.SectionNumbers(lineCount);
    // For example, LineCount=40 with sections only up to [Ups3] loads 3 lines, with
    // sectionsMissing set and lastSection 3.
    const int lastSection = sections.empty() ? 0 : sections.back();
    if (lastSection < lineCount) {
        load.sectionsMissing = true;
        load.lastSection = lastSection;
        lineCount = lastSection;
    }
    for (int n = 1; n <= lineCount; ++n) {
        const ConfiguredLine stored = file.Line(n);
        UpsLine line;
        // sourceSection lets SaveConfig carry this section's other keys along if the row moves.
        line.sourceSection = n;
        // A number with no section of its own gives a row with default fields.
        if (stored.hasSection) {
            line.comPort = Cut(stored.connect, kComPortWidth);
            line.serverIp = Cut(stored.address, kServerIpWidth);
            line.udpPort = stored.portGiven ? stored.port : 0;
            line.upsName = Cut(stored.name, kUpsNameWidth);
            line.pass = Cut(stored.storedPass, kPassWidth);
            // Tls is clamped to 0..2, so a stored 5 reads as 2.
            line.tls = std::clamp(stored.Tls, 0, 2);
        }
        load.config.lines.push_back(std::move(line));
    }
    return load;
}

std::string LoadNotice(const ConfigLoad& load, const std::string& fileName) {
    // Only one notice is returned, in this order of precedence: unreadable file, missing sections,
    // cut count.
    if (load.readFailed)
        return "Файл настроек не читается: " + fileName;
    if (load.sectionsMissing)
        return "В файле " + fileName + " указано строк ИБП (LineCount): " + std::to_string(load.storedLineCount) +
               ", а секции есть только до [Ups" + std::to_string(load.lastSection) +
               "]; загружено строк: " + std::to_string(load.config.lines.size()) +
               ". При сохранении LineCount станет равным числу строк таблицы.";
    if (load.linesCut)
        return "В файле указано строк ИБП: " + std::to_string(load.storedLineCount) + ", загружены первые " +
               std::to_string(load.config.lines.size());
    return {};
}

ConfigSave SaveConfig(const std::string& fileName, const TessbarConfig& config, bool overwriteHeld) {
    ConfigSave result;
    // Every check before the lock returns only an error, with nothing read or written. A port of 0
    // or above 65535 stops the save, and the message names the 1-based row.
    for (size_t i = 0; i < config.lines.size(); ++i)
        if (config.lines[i].udpPort <= 0 || config.lines[i].udpPort > 65535) {
            result.error = "Строка " + std::to_string(i + 1) + ": не указан TCP порт агента. Файл не сохранен.";
            return result;
        }
    // A tab, line break or escape in an address or name is never what was meant, and the agent would
    // not listen on such an address at all; the agent's own settings refuse them the same way.
    auto controlIn = [](const std::string& text) { return HasControlCharacters(text); };
    // Only the first bad field is reported; the default IP address is checked before any row, the
    // rows before the [ComPorts] additions.
    std::string badField;
    if (controlIn(config.ipAddressDefault))
        badField = "IP адрес по умолчанию";
    for (size_t i = 0; i < config.lines.size() && badField.empty(); ++i) {
        const UpsLine& l = config.lines[i];
        const std::string row = "строка " + std::to_string(i + 1) + ", ";
        if (controlIn(l.comPort))
            badField = row + "COM порт/LAN";
        else if (controlIn(l.upsName))
            badField = row + "модель ИБП";
        else if (controlIn(l.serverIp))
            badField = row + "IP адрес агента";
        else if (controlIn(l.pass))
            badField = row + "пароль";
    }
    for (const auto& [com, device] : config.comPortsToAdd)
        if (badField.empty() && (controlIn(com) || controlIn(device)))
            badField = "COM порт " + com;
    if (!badField.empty()) {
        result.error =
            "Управляющий символ (перевод строки, табуляция, ESC) в поле \"" + badField + "\". Файл не сохранен.";
        return result;
    }
    // The folder lock is taken before the file is read again and held until return, so the bytes
    // merged below are those read under it.
    FolderLock lock(FolderOf(fileName));
    FileImage image = ReadImage(fileName, Tini::kMaxFileSize);
    if (image.status == ReadStatus::Failed) {
        // An errno of 0 is reported as EIO, so the message always names an error.
        result.error =
            "Не удалось прочитать файл " + fileName + ": " + std::strerror(errno ? errno : EIO) + ". Файл не сохранен.";
        return result;
    }
    // A file without write bits is read-only by the administrator's decision, also for root (as the
    // agent and zentrovactl judge it).
    if (image.status == ReadStatus::Ok && ((image.mode & 0222) == 0 || access(fileName.c_str(), W_OK) != 0)) {
        result.error = "Файл " + fileName + " защищен от записи. " + kRightsHint;
        return result;
    }
    if (image.status == ReadStatus::Missing)
        image.mode = 0660; // holds mail passwords: never world-readable
    // old stays as read, for lookups by name; out is the copy whose blocks are replaced and
    // appended to.
    const Blocks old(image.bytes);
    Blocks out(image.bytes);
    // Header and blank lines made here get "\r" on a CRLF file, since Serialize adds only "\n".
    const std::string eol = old.crlf ? "\r" : "";

    // Sections past the file's own count are no line's, but may hold a disabled line's settings.
    const int fileLineCount = ConfiguredLines(image.bytes).LineCount();
    for (size_t i = 0; i < config.lines.size(); ++i) {
        const int n = static_cast<int>(i + 1);
        // Only numbers above the file's own count are checked, and a row loaded from that very
        // section owns it. For example, LineCount=2 with [Ups3] holding keys and a new third row
        // (sourceSection 0) gives heldSections {3}.
        const Block* there = n > fileLineCount ? old.Find("Ups" + std::to_string(n)) : nullptr;
        if (!there || config.lines[i].sourceSection == n)
            continue;
        // k starts at 1 to skip the header; one line that SplitKey splits into key and value is
        // enough to hold the section.
        for (size_t k = 1; k < there->lines.size(); ++k) {
            std::string_view key, value;
            if (IniDocument::SplitKey(there->lines[k], key, value)) {
                result.heldSections.push_back(n);
                break;
            }
        }
    }
    if (!result.heldSections.empty() && !overwriteHeld) {
        std::string names;
        for (int n : result.heldSections)
            names += (names.empty() ? "[Ups" : ", [Ups") + std::to_string(n) + "]";
        result.error = "Секции " + names + " за пределами LineCount=" + std::to_string(fileLineCount) +
                       " хранят настройки отключенных линий; новые строки записали бы поверх них. Файл не "
                       "сохранен. Чтобы вернуть линию, поднимите LineCount; чтобы освободить номер, удалите "
                       "секцию.";
        return result;
    }
    // Cleared when overwriting is allowed, so a written result carries no held list.
    result.heldSections.clear();

    for (size_t i = 0; i < config.lines.size(); ++i) {
        const UpsLine& line = config.lines[i];
        const std::string name = "Ups" + std::to_string(i + 1);
        Block fresh;
        fresh.name = name;
        // The body comes from the section the row was loaded from, which may differ from its new
        // name: a row loaded from [Ups5] and now second writes [Ups2] with [Ups5]'s other keys. A
        // new row, with sourceSection 0, gets only the header.
        const Block* source = line.sourceSection > 0 ? old.Find("Ups" + std::to_string(line.sourceSection)) : nullptr;
        fresh.lines.push_back("[" + name + "]" + eol);
        if (source)
            fresh.lines.insert(fresh.lines.end(), source->lines.begin() + 1, source->lines.end());
        IniDocument doc = Blocks::Document(fresh);
        doc.Set(name, "ComPort", Utf8ToCp1251(line.comPort));
        doc.Set(name, "UPSserverIP", Utf8ToCp1251(line.serverIp));
        doc.Set(name, "UDPport", std::to_string(line.udpPort));
        doc.Set(name, "UPSName", Utf8ToCp1251(line.upsName));
        doc.Set(name, "AcPass", Utf8ToCp1251(line.pass));
        // A line that never had TLS is written as before.
        if (line.tls != 0 || doc.Get(name, "Tls"))
            doc.Set(name, "Tls", std::to_string(line.tls));
        std::string text = doc.Serialize();
        // The edited text is split back into lines so the block is stored in the same form as the
        // others.
        fresh.lines.clear();
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            fresh.lines.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
            pos = end == std::string::npos ? text.size() : end + 1;
        }
        auto it = old.first.find(UpperAscii(name));
        // An existing section of this name is replaced where it stands, keeping the file's order
        // of sections.
        if (it != old.first.end()) {
            out.blocks[it->second] = std::move(fresh);
        } else {
            // Keep a blank line between sections, as a hand-written file has.
            Block& last = out.blocks.back();
            // The blank line is added only when the last block does not already end with one.
            if (!last.lines.empty() && !Trim(last.lines.back()).empty())
                last.lines.push_back(eol);
            out.blocks.push_back(std::move(fresh));
        }
    }

    if (!old.Find(kService)) {
        // A new service section goes before the lines, where a reader looks for it first.
        Block service;
        service.name = kService;
        service.lines = {std::string("[") + kService + "]" + eol};
        // Index 1 is just after the unnamed block of lines before any header.
        out.blocks.insert(out.blocks.begin() + 1, std::move(service));
    }
    // The whole file is parsed once more to set the service keys and the [ComPorts] additions.
    IniDocument doc(out.Serialize());
    // LineCount becomes the table's row count; sections past it stay in the file unread.
    doc.Set(kService, "LineCount", std::to_string(config.lines.size()));
    doc.Set(kService, "ComPortMax", std::to_string(config.comPortMax));
    doc.Set(kService, "IPAddressDefault", Utf8ToCp1251(config.ipAddressDefault));
    for (const auto& [com, device] : config.comPortsToAdd)
        doc.Set("ComPorts", com, device);
    const std::string bytes = doc.Serialize();
    // Checked on the final bytes, so no file larger than the agents read is ever written.
    if (bytes.size() > kMaxConfigurationBytes) {
        result.error = "Файл " + fileName + " вырос бы до " + std::to_string(bytes.size()) +
                       " байт, а агенты читают не больше " + std::to_string(kMaxConfigurationBytes) +
                       ". Удалите из него лишнее. Файл не сохранен.";
        return result;
    }
    // The file keeps its mode, or 0660 when it is new.
    if (!ReplaceFile(fileName, bytes, image.mode)) {
        result.error = "Не удалось записать файл " + fileName + ". " + kRightsHint;
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace zentrova::tessbar

/*
 * Reads the UPS lines by loading the whole file once into an IniSections document and answering
 * every query from it. Texts pass through Cp1251ToUtf8 and numbers through ParseInt, and a default
 * applies when a key is missing or does not parse. ReadAgentLines keeps only the numbered sections
 * that hold ComPort. ReadCompleting first has Tini write the missing keys back, then rereads the
 * file, so the result shows what was written.
 */
#include "shared/ConfiguredLines.h"

#include "shared/Cp1251.h"
#include "shared/FileIo.h"
#include "shared/IniDocument.h"
#include "shared/TextUtils.h"
#include "shared/Tini.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zentrova {
namespace {

constexpr const char* kService = "Harvola";

// Pairs a Key with its name in the file and the default that ReadCompleting writes back for it.
struct KeyDefault {
    ConfiguredLines::Key key;
    const char* name;
    const char* defaultValue;
};

// The port default is the text of ConfiguredLine::kDefaultPort; every other key defaults to empty.
constexpr KeyDefault kLineKeys[] = {
    {ConfiguredLines::Key::Address, "UPSserverIP", ""}, {ConfiguredLines::Key::Port, "UDPport", "7050"},
    {ConfiguredLines::Key::Connect, "ComPort", ""},     {ConfiguredLines::Key::Password, "AcPass", ""},
    {ConfiguredLines::Key::Name, "UPSName", ""},
};

// Gives nothing for a missing key or one ParseInt rejects, so each caller applies its own default.
std::optional<int> Number(const std::optional<std::string>& text) {
    int n = 0;
    if (text && ParseInt(*text, n))
        return n;
    return std::nullopt;
}

std::string Text(const std::optional<std::string>& text) {
    return text ? Cp1251ToUtf8(*text) : std::string();
}

} // namespace

std::string ConfiguredLine::ClientHost() const {
    if (address.empty() || address == "0.0.0.0")
        return "127.0.0.1";
    if (address == "::")
        return "::1";
    return address;
}

ConfiguredLines::ConfiguredLines(std::string_view bytes) : m_doc(bytes) {}

std::optional<ConfiguredLines> ConfiguredLines::Read(const std::string& path, std::string* why) {
    // Opened once first for the cause: the whole-file read below only says that it failed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (why)
            *why = std::strerror(errno);
        return std::nullopt;
    }
    ::close(fd);
    FileImage image = ReadImage(path, Tini::kMaxFileSize);
    if (image.status != ReadStatus::Ok) {
        // ReadImage gives only a status, so every failure other than Missing is described by one
        // text.
        if (why)
            *why = image.status == ReadStatus::Missing ? std::strerror(ENOENT) : "too large or not a regular file";
        return std::nullopt;
    }
    return ConfiguredLines(image.bytes);
}

int ConfiguredLines::LineCount() const {
    return Number(m_doc.Get(kService, "LineCount")).value_or(0);
}

bool ConfiguredLines::HasSection(int lineNo) const {
    return m_doc.HasSection(Section(lineNo));
}

std::vector<int> ConfiguredLines::SectionNumbers(int upTo) const {
    std::vector<int> numbers;
    for (const std::string& name : m_doc.SectionNames()) {
        int n = 0;
        // The digits must read back exactly from the parsed number, so Ups07 parses to 7 but is
        // rejected because to_string gives "7". The prefix is compared with IniDocument::SameName.
        if (name.size() > 3 && IniDocument::SameName(name.substr(0, 3), "Ups") && ParseInt(name.substr(3), n) &&
            n >= 1 && n <= upTo && std::to_string(n) == name.substr(3))
            numbers.push_back(n);
    }
    // The numbers are sorted, so the order of SectionNames does not matter.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

ConfiguredLine ConfiguredLines::Line(int lineNo) const {
    const std::string section = Section(lineNo);
    ConfiguredLine line;
    line.lineNo = lineNo;
    line.hasSection = m_doc.HasSection(section);
    // A missing section leaves every field at its default, with hasSection false.
    if (!line.hasSection)
        return line;
    const std::optional<std::string> connect = m_doc.Get(section, "ComPort");
    // hasConnect tells an empty ComPort apart from a missing one; Text alone would give an empty
    // string for both.
    line.hasConnect = connect.has_value();
    line.connect = Text(connect);
    line.address = Text(m_doc.Get(section, "UPSserverIP"));
    // port stays kDefaultPort unless UDPport parses, and portGiven records which case applied.
    if (const std::optional<int> port = Number(m_doc.Get(section, "UDPport"))) {
        line.port = *port;
        line.portGiven = true;
    }
    line.storedPass = Text(m_doc.Get(section, "AcPass"));
    line.name = Text(m_doc.Get(section, "UPSName"));
    line.Tls = Number(m_doc.Get(section, "Tls")).value_or(0);
    return line;
}

std::vector<ConfiguredLine> ConfiguredLines::Lines(int limit) const {
    std::vector<ConfiguredLine> lines;
    // A LineCount of 0 or less gives no lines. Numbers without a section are still included, with
    // hasSection false.
    const int count = std::min(LineCount(), limit);
    for (int n = 1; n <= count; ++n)
        lines.push_back(Line(n));
    return lines;
}

std::optional<std::vector<ConfiguredLine>> ConfiguredLines::ReadAgentLines(const std::string& path,
                                                                           std::string& error) {
    std::string why;
    const std::optional<ConfiguredLines> file = Read(path, &why);
    if (!file) {
        error = "не удалось прочитать файл конфигурации " + path + ": " + why;
        return std::nullopt;
    }
    // Only the sections there are: a stray LineCount costs nothing.
    std::vector<ConfiguredLine> lines;
    // Only sections 1 to LineCount are considered; with LineCount 0 none are, and the file is
    // reported as holding no lines.
    for (int n : file->SectionNumbers(file->LineCount()))
        if (ConfiguredLine line = file->Line(n); line.hasConnect)
            lines.push_back(std::move(line));
    if (lines.empty()) {
        error = "в файле конфигурации " + path + " нет ни одной линии ИБП ([Harvola] LineCount, [UpsN] ComPort)";
        return std::nullopt;
    }
    return lines;
}

ConfiguredLine ConfiguredLines::ReadCompleting(const std::string& path, int lineNo,
                                               std::initializer_list<Key> complete) {
    std::vector<std::pair<std::string, std::string>> defaults;
    // Defaults follow the order of kLineKeys whatever order complete uses, and a Key listed twice
    // in complete is added twice.
    for (const KeyDefault& k : kLineKeys)
        for (Key wanted : complete)
            if (k.key == wanted)
                defaults.emplace_back(k.name, k.defaultValue);
    if (!defaults.empty())
        Tini(path).ReadStringsEx(Section(lineNo), defaults);
    std::optional<ConfiguredLines> file = Read(path);
    if (!file) {
        ConfiguredLine line; // as the ini layer reads a file it cannot: every key its default
        line.lineNo = lineNo;
        return line;
    }
    return file->Line(lineNo);
}

int ConfiguredLines::ReadLineCountCompleting(const std::string& path) {
    // Tini reads the count and writes 0 back when it is missing; this does not go through the
    // parsed document.
    return Tini(path).ReadIntegerEx(kService, "LineCount", 0);
}

} // namespace zentrova

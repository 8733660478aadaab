#include "tools/zentrovactl/AgentConfigFile.h"

#include "shared/ConfigCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace zentrova::ctl {
namespace {

// The ini layer answers defaults for a missing or unreadable file; here that must be an error.
bool Readable(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "не удалось прочитать файл конфигурации " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string Section(int lineNo) {
    return "Ups" + std::to_string(lineNo);
}

bool LineExists(const Tini& ini, int lineNo) {
    return lineNo >= 1 && lineNo <= ini.ReadInteger("Harvola", "LineCount", 0) &&
           ini.ValueExists(Section(lineNo), "ComPort");
}

} // namespace

std::optional<std::vector<ConfiguredLine>> ReadConfiguredLines(const std::string& path, std::string& error) {
    if (!Readable(path, error))
        return std::nullopt;
    Tini ini(path);
    std::vector<ConfiguredLine> lines;
    const int count = ini.ReadInteger("Harvola", "LineCount", 0);
    for (int n = 1; n <= count; ++n) {
        if (!LineExists(ini, n))
            continue;
        ConfiguredLine line;
        line.lineNo = n;
        line.name = ini.ReadString(Section(n), "UPSName", "");
        line.host = ini.ReadString(Section(n), "UPSserverIP", "");
        if (line.host.empty() || line.host == "0.0.0.0")
            line.host = "127.0.0.1";
        else if (line.host == "::")
            line.host = "::1";
        line.port = ini.ReadInteger(Section(n), "UDPport", 7050);
        line.storedPass = ini.ReadString(Section(n), "AcPass", "");
        lines.push_back(line);
    }
    if (lines.empty()) {
        error = "в файле конфигурации " + path + " нет ни одной линии ИБП ([Harvola] LineCount, [UpsN] ComPort)";
        return std::nullopt;
    }
    return lines;
}

bool WriteLinePassword(const std::string& path, int lineNo, const std::string& storedPass, std::string& error) {
    return WriteLineValue(path, lineNo, "AcPass", storedPass, "пароль не записан", error);
}

bool WriteLineValue(const std::string& path, int lineNo, const std::string& key, const std::string& value,
                    const std::string& notWritten, std::string& error) {
    if (!Readable(path, error))
        return false;
    // A password written into a file the agent refuses would never be read: the file must be mended.
    if (const std::string problem = CheckConfiguration(path, ""); !problem.empty()) {
        error = "агент не примет файл конфигурации, " + notWritten + ": " + problem;
        return false;
    }
    Tini ini = ConfigurationIni(path);
    if (!LineExists(ini, lineNo)) {
        error = "в файле конфигурации " + path + " нет линии ИБП " + std::to_string(lineNo) + " (секция [" +
                Section(lineNo) + "] с ComPort, не больше [Harvola] LineCount)";
        return false;
    }
    // As tessbar does: a file marked read-only is the administrator's decision, also for root.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0)) {
        error = "файл конфигурации " + path + " защищен от записи; " + notWritten;
        return false;
    }
    if (!ini.WriteString(Section(lineNo), key, value)) {
        error = "не удалось записать файл конфигурации " + path + " (права на файл и его папку?)";
        return false;
    }
    return true;
}

} // namespace zentrova::ctl

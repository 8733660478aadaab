#include "tools/zentrovactl/AgentConfigFile.h"

#include "shared/ConfigCheck.h"
#include "shared/ConfiguredLines.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::ctl {

bool WriteLinePassword(const std::string& path, int lineNo, const std::string& storedPass, std::string& error) {
    return WriteLineValue(path, lineNo, "AcPass", storedPass, "пароль не записан", error);
}

bool WriteLineValue(const std::string& path, int lineNo, const std::string& key, const std::string& value,
                    const std::string& notWritten, std::string& error) {
    std::string why;
    const std::optional<ConfiguredLines> file = ConfiguredLines::Read(path, &why);
    if (!file) {
        error = "не удалось прочитать файл конфигурации " + path + ": " + why;
        return false;
    }
    // A password written into a file the agent refuses would never be read: the file must be mended.
    if (const std::string problem = CheckConfiguration(path, ""); !problem.empty()) {
        error = "агент не примет файл конфигурации, " + notWritten + ": " + problem;
        return false;
    }
    // A line the agents run: within LineCount, its section holding ComPort.
    if (lineNo < 1 || lineNo > file->LineCount() || !file->Line(lineNo).hasConnect) {
        error = "в файле конфигурации " + path + " нет линии ИБП " + std::to_string(lineNo) + " (секция [" +
                ConfiguredLines::Section(lineNo) + "] с ComPort, не больше [Harvola] LineCount)";
        return false;
    }
    // As tessbar does: a file marked read-only is the administrator's decision, also for root.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0)) {
        error = "файл конфигурации " + path + " защищен от записи; " + notWritten;
        return false;
    }
    if (!ConfigurationIni(path).WriteString(ConfiguredLines::Section(lineNo), key, value)) {
        error = "не удалось записать файл конфигурации " + path + " (права на файл и его папку?)";
        return false;
    }
    return true;
}

} // namespace zentrova::ctl

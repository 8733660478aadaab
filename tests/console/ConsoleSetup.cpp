#include "tests/console/ConsoleSetup.h"

namespace zentrova::test {

std::string TessbarIni(const std::vector<AgentLine>& lines, int updateInterval, const std::string& extra) {
    std::string text = "[Harvola]\nLineCount=" + std::to_string(lines.size()) +
                       "\nWrite_Wait_ReadInterval=30\nUpsStateUpdateInterval=" + std::to_string(updateInterval) + "\n";
    for (size_t i = 0; i < lines.size(); ++i)
        text += "[Ups" + std::to_string(i + 1) + "]\nComPort=" + lines[i].first +
                "\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(lines[i].second) + "\n" + extra;
    return text;
}

console::MainWindowOptions PollingOptions(const std::string& listFile, int pollMs, int displayMs) {
    console::MainWindowOptions o;
    o.listFile = listFile;
    o.firstPollMs = 0;
    o.pollIntervalMs = pollMs;
    o.displayIntervalMs = displayMs;
    return o;
}

} // namespace zentrova::test

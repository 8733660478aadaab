#pragma once
// The setup the console's tests against agents share: the configuration file the agents read and
// a main window that polls at once and at a test's pace.
#include "console/ui/MainWindow.h"

#include <string>
#include <utility>
#include <vector>

namespace zentrova::test {

// One line of the agents' file per simulated UPS: its link and the port its agent answers on.
using AgentLine = std::pair<std::string, int>;

// Tessbar.ini with updateInterval as the pace of the state cycle; extra ends every [UpsN] section.
std::string TessbarIni(const std::vector<AgentLine>& lines, int updateInterval, const std::string& extra = {});

// Polls from the start, so a test waits for the agents and not for the first timer.
console::MainWindowOptions PollingOptions(const std::string& listFile, int pollMs, int displayMs);

} // namespace zentrova::test

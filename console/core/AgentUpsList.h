#pragma once
// Asking an agent for all UPS lines of its computer (request 1) and adding them to the list under
// a new group. The requests run off the window thread; the rows are added on it.
#include "console/core/UpsListTable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::console {

struct AgentLine {
    std::string UPSserverIP;
    int UDPport = 0;
    std::string UPSName;
    std::string ComPort;
};

struct AgentUpsList {
    int LineCount = 0;
    std::vector<AgentLine> Lines; // the lines that answered, in order
};

// A line count above this from an agent is taken as garbage and cut: each line is one request.
inline constexpr int kMaxAgentLines = 1024;

// The list request with LineNo = 0, then one per line; a failed line is skipped. Nothing when the
// first request fails. exchange(payload) sends request 1 with a 160-byte TUpsListEntry.
using ListExchange = std::function<bool(void* entry160)>;
std::optional<AgentUpsList> FetchAgentUpsList(const ListExchange& exchange);

// Appends the lines under a new group (none when the agent has no lines); every row carries the
// stored form of the typed password. Returns the group's key, 0 when none was made.
int AppendAgentUpsList(UpsListTable& table, const AgentUpsList& list, const std::string& storedPass);

// "Не удалось получить ответ от 10.0.0.5:7051"
std::string NoAnswerText(const std::string& ip, int port);

} // namespace zentrova::console

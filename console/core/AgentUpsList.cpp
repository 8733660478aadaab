#include "console/core/AgentUpsList.h"
#include "console/core/Utf8Text.h"

#include "shared/ExchangePayloads.h"

#include <algorithm>
#include <cstring>

namespace zentrova::console {

std::optional<AgentUpsList> FetchAgentUpsList(const ListExchange& exchange) {
    TUpsListEntry entry;
    std::memset(&entry, 0, sizeof entry);
    if (!exchange(&entry))
        return std::nullopt;
    AgentUpsList list;
    list.LineCount = std::clamp(entry.LineCount, 0, kMaxAgentLines);
    for (int n = 1; n <= list.LineCount; ++n) {
        std::memset(&entry, 0, sizeof entry);
        entry.LineNo = n;
        if (!exchange(&entry))
            continue;
        list.Lines.push_back(
            AgentLine{entry.UPSserverIP.Load(), entry.UDPport, entry.UPSName.Load(), entry.ComPort.Load()});
    }
    return list;
}

int AppendAgentUpsList(UpsListTable& table, const AgentUpsList& list, const std::string& storedPass) {
    if (list.LineCount <= 0)
        return 0;
    int group = table.CreateNewGroupUps();
    for (const AgentLine& line : list.Lines) {
        std::string name =
            line.UPSName + " " + line.UPSserverIP + ":" + std::to_string(line.UDPport) + " на " + line.ComPort;
        int key = table.AddUps(FirstChars(name, 100), line.UPSserverIP, line.UDPport, storedPass);
        table.FindByKey(key)->Parent_ID = group;
    }
    return group;
}

std::string NoAnswerText(const std::string& ip, int port) {
    return "Не удалось получить ответ от " + ip + ":" + std::to_string(port);
}

} // namespace zentrova::console

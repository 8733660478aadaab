/*
 * Reads an agent's UPS list through the caller's exchange: one request for the count, then one per
 * line. It appends the lines to the console table as one new group.
 */
#include "console/core/AgentUpsList.h"
#include "console/core/Utf8Text.h"

#include "shared/ExchangePayloads.h"

#include <algorithm>
#include <cstring>

namespace zentrova::console {

std::optional<AgentUpsList> FetchAgentUpsList(const ListExchange& exchange) {
    TUpsListEntry entry;
    // The first request carries all zeros, LineNo included; its answer supplies LineCount.
    std::memset(&entry, 0, sizeof entry);
    if (!exchange(&entry))
        return std::nullopt;
    AgentUpsList list;
    // A reported count is held to 0 through kMaxAgentLines, so a negative or huge value cannot
    // drive the loop.
    list.LineCount = std::clamp(entry.LineCount, 0, kMaxAgentLines);
    for (int n = 1; n <= list.LineCount; ++n) {
        std::memset(&entry, 0, sizeof entry);
        entry.LineNo = n;
        // A failed line is skipped, so Lines can be shorter than LineCount.
        if (!exchange(&entry))
            continue;
        list.Lines.push_back(
            AgentLine{entry.UPSserverIP.Load(), entry.UDPport, entry.UPSName.Load(), entry.ComPort.Load()});
    }
    return list;
}

int AppendAgentUpsList(UpsListTable& table, const AgentUpsList& list, const std::string& storedPass) {
    // Nothing is added for an empty list, and 0 tells the caller no group was made.
    if (list.LineCount <= 0)
        return 0;
    // The group is made even when every line request failed, as long as the count was positive.
    int group = table.CreateNewGroupUps();
    // The keys AddUps would give one by one, found once: an agent's thousand lines are appended
    // without a walk of the table per line.
    int key = table.GetNewKey_ID();
    std::vector<UpsRow>& rows = table.Rows();
    rows.reserve(rows.size() + list.Lines.size());
    for (const AgentLine& line : list.Lines) {
        std::string name =
            line.UPSName + " " + line.UPSserverIP + ":" + std::to_string(line.UDPport) + " на " + line.ComPort;
        UpsRow row;
        // Keys run on from the first free one, so the group's lines get consecutive numbers.
        row.Key_ID = key++;
        row.Parent_ID = group;
        // The composed name of name, address, port and COM port is cut by FirstChars to 100.
        row.UPSName = FirstChars(name, 100);
        row.UPSserverIP = line.UPSserverIP;
        row.UDPport = line.UDPport;
        // Every line gets the same stored password.
        row.AcPass = storedPass;
        rows.push_back(std::move(row));
    }
    return group;
}

std::string NoAnswerText(const std::string& ip, int port) {
    return "Не удалось получить ответ от " + ip + ":" + std::to_string(port);
}

} // namespace zentrova::console

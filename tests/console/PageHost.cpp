/*
 * Connects a page's host calls to local agents. Synchronous exchanges use one client. Commands run
 * on a separate worker and client, and their outcome comes back through a continuation.
 */
#include "tests/console/PageHost.h"

#include "tests/console/FakeAgentServer.h"

#include "shared/ExchData.h"

namespace zentrova::test {

// Pre-increment numbers the agents from 1, so the first port becomes agent 1.
PageHost::PageHost(const std::vector<int>& ports, std::chrono::milliseconds readTimeout) {
    int n = 0;
    for (int port : ports)
        m_table.AddUps("agent " + std::to_string(++n), "127.0.0.1", port, "");
    m_slots.Rebuild(m_table);
    m_client.SetReadTimeout(readTimeout);
    m_commandClient.SetReadTimeout(readTimeout);
}

PageHost::~PageHost() {
    // Queued command jobs hold a raw pointer to m_commandClient, so both workers are stopped
    // before any member goes away.
    m_requests.Stop();
    m_commands.Stop();
}

bool PageHost::Exchange(const console::SlotEndpoint& endpoint, int32_t command, int32_t size, void* payload,
                        std::string& error) {
    return m_client.SrvExchange(endpoint.Ip, endpoint.IpPort, endpoint.AcPass, error, command, size, payload);
}

void PageHost::SendCommand(const console::SlotEndpoint& endpoint, TUpsCommand command, CommandDone done,
                           QObject* context) {
    ExchangeClient* client = &m_commandClient;
    m_commands.Post(
        [client, endpoint, command, done = std::move(done)]() mutable -> Continuation {
            std::string error;
            bool ok = client->SrvExchange(endpoint.Ip, endpoint.IpPort, endpoint.AcPass, error, kCmdExecuteCommand,
                                          sizeof command, &command);
            return [done = std::move(done), ok, command, error] { done(ok, command, error); };
        },
        context);
}

void PageHost::SetReady(int slot, bool ready) {
    console::TUPSData* s = m_slots.Slot(slot);
    s->UpsState = ready ? FakeAgentServer::ReadyState() : TUpsState{};
}

void PageHost::Rebuild() {
    m_slots.Rebuild(m_table);
    ++generation;
}

} // namespace zentrova::test

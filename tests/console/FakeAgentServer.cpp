/*
 * Simulates UPS agents on loopback TCP ports for console tests. Start binds one listener per agent
 * and starts a single thread. That thread polls a wake pipe, the listeners and every open
 * connection, and hands each complete TExchData to Answer. Answer fills the packet from the
 * agent's state, list, settings, mail or events, then bends the reply according to the agent's
 * Mode. Tests configure and inspect agents from their own thread through methods that take
 * m_mutex, which the server thread also takes while it touches an agent. Stop wakes the thread
 * through the pipe, joins it and closes every descriptor.
 */
#include "tests/console/FakeAgentServer.h"

#include "shared/ExchData.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>

namespace zentrova::test {
namespace {

// n letters that take two bytes each in UTF-8 and one in Windows-1251.
std::string Letters(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += "Ж";
    return text;
}

} // namespace

// Runs Stop, so a test that never calls it still joins the thread and closes the sockets.
FakeAgentServer::~FakeAgentServer() {
    Stop();
}

// Reports a ready UPS with fixed readings; only the input voltage varies, and it is stored as
// given, cut to 16 bits.
TUpsState FakeAgentServer::ReadyState(int inVoltage100) {
    TUpsState s{};
    s.DataInUpsStateIsReady = true;
    s.UpsServerReady = true;
    s.UPSReady = true;
    s.LedPowerOk = true;
    s.InVoltage_ = static_cast<uint16_t>(inVoltage100);
    s.OutVoltage_ = 22000;
    s.Loading_ = 2350;
    s.BatteryCharge = 100;
    s.BatteryVoltage = 2710;
    s.Temperature_ = 3100;
    s.Frequency = 50;
    s.MaxTimeWork = 42;
    s.UpsConnectType = 1;
    s.UpsModel.Store("Fake UPS");
    return s;
}

// The pipe lets Stop interrupt poll at once. On failure, the agents created so far stay in
// m_agents, and Stop or the destructor closes them.
bool FakeAgentServer::Start(int count) {
    if (pipe2(m_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    for (int i = 0; i < count; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // sin_port is zero, so the kernel picks a free port; getsockname reads it back for
        // m_ports.
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            if (fd >= 0)
                close(fd);
            return false;
        }
        Agent a;
        a.listenFd = fd;
        a.state = ReadyState();
        m_agents.push_back(a);
        m_ports.push_back(ntohs(addr.sin_port));
    }
    // The thread starts only once m_agents is complete, because Run walks that vector without the
    // lock and it must not grow while the thread runs.
    m_thread = std::thread([this] { Run(); });
    return true;
}

// m_stop is set before the wake byte, so the woken thread sees it; the byte is never read. Closed
// pipe ends are set to -1, so a second Stop skips them.
void FakeAgentServer::Stop() {
    if (m_thread.joinable()) {
        m_stop = true;
        char c = 1;
        (void)!write(m_wakeFds[1], &c, 1);
        m_thread.join();
    }
    for (Agent& a : m_agents)
        if (a.listenFd >= 0)
            close(a.listenFd);
    m_agents.clear();
    for (int& fd : m_wakeFds)
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
}

// Every per-agent accessor uses at(), so a wrong index throws std::out_of_range instead of
// touching memory.
void FakeAgentServer::SetMode(size_t agent, Mode mode) {
    std::lock_guard lock(m_mutex);
    m_agents.at(agent).mode = mode;
}

void FakeAgentServer::SetState(size_t agent, const TUpsState& state) {
    std::lock_guard lock(m_mutex);
    m_agents.at(agent).state = state;
}

void FakeAgentServer::SetLines(std::vector<TUpsListEntry> lines) {
    std::lock_guard lock(m_mutex);
    m_lines = std::move(lines);
}

int FakeAgentServer::Requests(size_t agent) const {
    std::lock_guard lock(m_mutex);
    return m_agents.at(agent).requests;
}

int FakeAgentServer::Requests(size_t agent, int32_t command) const {
    std::lock_guard lock(m_mutex);
    auto& of = m_agents.at(agent).requestsOf;
    auto it = of.find(command);
    return it == of.end() ? 0 : it->second;
}

// Also makes Answer reply to list and log-line requests with oversized counts and long texts. The
// large records are built before the lock is taken, so the lock is held only for the swap.
void FakeAgentServer::SetHostile(size_t agent) {
    TUpsSetting setting{};
    for (auto* text :
         {&setting.EditRunPrgImmediateFaul, &setting.EditRunPrgRestoreFaul, &setting.EditRunBeforeShutDown})
        text->Store(Letters(100));
    TUpsMessage mail{};
    for (auto* text : {&mail.MessageToEdit, &mail.SMTPServerEdit, &mail.MessageFromEdit, &mail.MessageEmailEdit,
                       &mail.EmailUserNameEdit, &mail.EmailPasswordEdit, &mail.AddMessageTextEdit})
        text->Store(Letters(50));
    std::vector<TUpsEvent> events;
    // Times are not in order: i = 2 gives 2 × 7919 = 15838, which is 5839 modulo 9999, and 5839 /
    // 24 ≈ 243.29, so the time is about 46243.29. Types cycle 0, 1, 2.
    for (int i = 0; i < 9999; ++i)
        events.push_back(TUpsEvent{46000.0 + (i * 7919 % 9999) / 24.0, static_cast<uint8_t>(i % 3), {}});
    std::lock_guard lock(m_mutex);
    Agent& a = m_agents.at(agent);
    a.hostile = true;
    a.setting = setting;
    a.mail = mail;
    a.events = std::move(events);
}

// Counts every connection accepted for this agent, including ones already closed.
int FakeAgentServer::Accepted(size_t agent) const {
    std::lock_guard lock(m_mutex);
    return m_agents.at(agent).accepted;
}

// The highest number of connections this agent had open at the same time.
int FakeAgentServer::MostOpen(size_t agent) const {
    std::lock_guard lock(m_mutex);
    return m_agents.at(agent).mostOpen;
}

// A negative executeAfter leaves commands unexecuted; otherwise a command id counts as executed
// once it has been sent more than executeAfter times before.
void FakeAgentServer::SetCommandBehaviour(size_t agent, int executeAfter, double rParam) {
    std::lock_guard lock(m_mutex);
    m_agents.at(agent).executeAfter = executeAfter;
    m_agents.at(agent).rParam = rParam;
}

void FakeAgentServer::SetStateAfterCommand(size_t agent, const TUpsState& state) {
    std::lock_guard lock(m_mutex);
    m_agents.at(agent).stateAfterCommand = state;
}

std::vector<TUpsCommand> FakeAgentServer::Commands(size_t agent) const {
    std::lock_guard lock(m_mutex);
    return m_agents.at(agent).commands;
}

void FakeAgentServer::SetSetting(size_t agent, const TUpsSetting& setting) {
    std::lock_guard lock(m_mutex);
    m_agents.at(agent).setting = setting;
}

TUpsSetting FakeAgentServer::Setting(size_t agent) const {
    std::lock_guard lock(m_mutex);
    return m_agents.at(agent).setting;
}

void FakeAgentServer::SetRefuseSettings(size_t agent, bool refuse) {
    std::lock_guard lock(m_mutex);
    m_agents.at(agent).refuseSettings = refuse;
}

void FakeAgentServer::SetMail(size_t agent, const TUpsMessage& mail) {
    std::lock_guard lock(m_mutex);
    m_agents.at(agent).mail = mail;
}

TUpsMessage FakeAgentServer::Mail(size_t agent) const {
    std::lock_guard lock(m_mutex);
    return m_agents.at(agent).mail;
}

void FakeAgentServer::SetEvents(size_t agent, std::vector<TUpsEvent> events) {
    std::lock_guard lock(m_mutex);
    m_agents.at(agent).events = std::move(events);
}

std::vector<TUpsEvent> FakeAgentServer::Events(size_t agent) const {
    std::lock_guard lock(m_mutex);
    return m_agents.at(agent).events;
}

// Each case checks that SizeData matches its record. On a mismatch, or for an unknown command, the
// request goes back unchanged.
void FakeAgentServer::AnswerRecords(Agent& a, TExchData& packet) {
    switch (packet.Command) {
    case kCmdExecuteCommand: {
        if (packet.SizeData != sizeof(TUpsCommand))
            return;
        TUpsCommand c;
        std::memcpy(&c, packet.Data, sizeof c);
        a.commands.push_back(c);
        // repeats ends as the number of earlier commands with this id. With executeAfter 0 the
        // first send executes; with 2 the third send does, and every later one too, which
        // reapplies stateAfterCommand each time.
        int repeats = -1;
        for (const TUpsCommand& seen : a.commands)
            repeats += seen.CmdId == c.CmdId ? 1 : 0;
        if (a.executeAfter >= 0 && repeats >= a.executeAfter) {
            c.CmdExecuted = true;
            c.rParam = a.rParam;
            if (a.stateAfterCommand)
                a.state = *a.stateAfterCommand;
        }
        std::memcpy(packet.Data, &c, sizeof c);
        return;
    }
    case kCmdGetSetting:
        if (packet.SizeData == sizeof(TUpsSetting)) {
            // The stored setting is marked ready before copying, so every reply carries the flag.
            a.setting.UpsSettingReady = true;
            std::memcpy(packet.Data, &a.setting, sizeof a.setting);
        }
        return;
    case kCmdWriteSetting:
        if (packet.SizeData == sizeof(TUpsSetting)) {
            // A refusing agent takes the rest of the setting but keeps its old overheat value. The
            // reply echoes what was stored, so the client can see the refusal.
            int16_t kept = a.setting.SpinEditOverHeatVal;
            std::memcpy(&a.setting, packet.Data, sizeof a.setting);
            if (a.refuseSettings)
                a.setting.SpinEditOverHeatVal = kept;
            std::memcpy(packet.Data, &a.setting, sizeof a.setting);
        }
        return;
    case kCmdGetMailSetting:
        if (packet.SizeData == sizeof(TUpsMessage))
            std::memcpy(packet.Data, &a.mail, sizeof a.mail);
        return;
    // Stores the mail setting; the reply echoes the request unchanged.
    case kCmdWriteMailSetting:
        if (packet.SizeData == sizeof(TUpsMessage))
            std::memcpy(&a.mail, packet.Data, sizeof a.mail);
        return;
    // FirstIndex is 1-based and at most 12 events return. With 30 events and FirstIndex 25, the
    // block gets indices 24 to 29, so BlockCount is 6 and TotalCount is 30. A FirstIndex below 1
    // yields an empty block.
    case kCmdGetEvents: {
        if (packet.SizeData != sizeof(TUpsEventBlock))
            return;
        TUpsEventBlock b;
        std::memcpy(&b, packet.Data, sizeof b);
        b.TotalCount = static_cast<int32_t>(a.events.size());
        b.BlockCount = 0;
        for (int i = 0; i < 12 && b.FirstIndex >= 1 && static_cast<size_t>(b.FirstIndex - 1 + i) < a.events.size(); ++i)
            b.Events[b.BlockCount++] = a.events[static_cast<size_t>(b.FirstIndex - 1 + i)];
        std::memcpy(packet.Data, &b, sizeof b);
        return;
    }
    // FirstIndex 1 starts a new upload, and events are replaced only once TotalCount have arrived.
    // A total of 30 sent as 12, 12 and 6 at FirstIndex 1, 13 and 25 replaces them after the third
    // block.
    case kCmdPutEvents: {
        if (packet.SizeData != sizeof(TUpsEventBlock))
            return;
        TUpsEventBlock b;
        std::memcpy(&b, packet.Data, sizeof b);
        if (b.FirstIndex == 1)
            a.incoming.clear();
        for (int i = 0; i < b.BlockCount && i < 12; ++i)
            a.incoming.push_back(b.Events[i]);
        if (static_cast<int>(a.incoming.size()) >= b.TotalCount)
            a.events = a.incoming;
        return;
    }
    default:
        return;
    }
}

// Connection buffers live only in this thread, so they need no lock; a poll timeout or error just
// starts the loop again.
void FakeAgentServer::Run() {
    struct Conn {
        size_t agent;
        std::string in;
    };
    std::unordered_map<int, Conn> conns;
    while (!m_stop) {
        std::vector<pollfd> fds;
        fds.push_back({m_wakeFds[0], POLLIN, 0});
        for (const Agent& a : m_agents)
            fds.push_back({a.listenFd, POLLIN, 0});
        for (auto& [fd, c] : conns)
            fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 1000) <= 0)
            continue;
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // fds[0] is the pipe, entries 1 to m_agents.size() are listeners for agent i - 1, and
            // the rest are connections. The fds vector is separate from conns, so inserting and
            // erasing here does not disturb the loop.
            if (i <= m_agents.size()) {
                int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    int one = 1;
                    // Sends small replies at once instead of holding them back.
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    conns[fd] = Conn{i - 1, {}};
                    std::lock_guard lock(m_mutex);
                    Agent& a = m_agents[i - 1];
                    ++a.accepted;
                    a.mostOpen = std::max(a.mostOpen, ++a.open);
                }
                continue;
            }
            int fd = fds[i].fd;
            char buf[4096];
            ssize_t n = read(fd, buf, sizeof buf);
            // End of stream or a read error closes the connection and lowers the agent's open
            // count.
            if (n <= 0) {
                {
                    std::lock_guard lock(m_mutex);
                    --m_agents[conns[fd].agent].open;
                }
                close(fd);
                conns.erase(fd);
                continue;
            }
            Conn& c = conns[fd];
            c.in.append(buf, static_cast<size_t>(n));
            // Splits input on whole packet sizes and answers in arrival order; a partial tail
            // waits in c.in for the next read.
            while (c.in.size() >= sizeof(TExchData)) {
                TExchData request;
                std::memcpy(&request, c.in.data(), sizeof request);
                c.in.erase(0, sizeof request);
                Answer(fd, c.agent, request);
            }
        }
    }
    for (auto& [fd, c] : conns)
        close(fd);
}

// The reply is built under the lock and written after the lock is released. Every request is
// counted, including those that a Silent agent leaves unanswered.
void FakeAgentServer::Answer(int fd, size_t agent, TExchData packet) {
    Mode mode;
    {
        std::lock_guard lock(m_mutex);
        Agent& a = m_agents[agent];
        ++a.requests;
        ++a.requestsOf[packet.Command];
        mode = a.mode;
        // The agent's state is copied in only when the size matches; otherwise the request falls
        // through to the branches below.
        if (packet.Command == kCmdGetUpsState && packet.SizeData == sizeof(TUpsState)) {
            std::memcpy(packet.Data, &a.state, sizeof a.state);
        } else if (a.hostile && packet.Command == kCmdGetUpsList && packet.SizeData == sizeof(TUpsListEntry)) {
            TUpsListEntry entry;
            std::memcpy(&entry, packet.Data, sizeof entry);
            entry.LineCount = INT32_MAX;
            entry.UPSserverIP.Store("127.0.0.1");
            entry.UDPport = 7050;
            entry.UPSName.Store(Letters(100));
            entry.ComPort.Store(Letters(27));
            std::memcpy(packet.Data, &entry, sizeof entry);
        } else if (a.hostile && packet.Command == kCmdGetLogLine && packet.SizeData == sizeof(TUpsLogLine)) {
            TUpsLogLine line;
            std::memcpy(&line, packet.Data, sizeof line);
            line.LogRowCount = INT32_MAX;
            line.RowText.Store(Letters(250));
            line.Importance = 3;
            std::memcpy(packet.Data, &line, sizeof line);
        } else if (packet.Command == kCmdGetUpsList && packet.SizeData == sizeof(TUpsListEntry)) {
            TUpsListEntry entry;
            std::memcpy(&entry, packet.Data, sizeof entry);
            entry.LineCount = static_cast<int32_t>(m_lines.size());
            if (entry.LineNo >= 1 && static_cast<size_t>(entry.LineNo) <= m_lines.size()) {
                int32_t no = entry.LineNo;
                entry = m_lines[static_cast<size_t>(no - 1)];
                entry.LineCount = static_cast<int32_t>(m_lines.size());
                entry.LineNo = no;
            }
            std::memcpy(packet.Data, &entry, sizeof entry);
        } else {
            AnswerRecords(a, packet);
        }
    }
    // Runs in every mode, Silent included, before the reply is shaped.
    FinishAnswer(packet);
    // bytes points into packet itself, so the version change below still reaches the wire.
    const char* bytes = reinterpret_cast<const char*>(&packet);
    size_t size = sizeof packet;
    std::string garbage;
    switch (mode) {
    // A Silent agent sends nothing, but the connection stays open.
    case Mode::Silent:
        return;
    case Mode::WrongVersion:
        packet.PacketVersion = 14;
        break;
    // The client gets the first half of the packet and nothing more for this request.
    case Mode::HalfPacket:
        size = sizeof packet / 2;
        break;
    // The packet is replaced by full-length bytes from a fixed formula, so every garbage reply is
    // identical and ignores the request.
    case Mode::Garbage:
        garbage.assign(sizeof packet, '\0');
        for (size_t i = 0; i < garbage.size(); ++i)
            garbage[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        bytes = garbage.data();
        break;
    case Mode::Answer:
        break;
    }
    // Loopback sockets take a whole packet at once.
    (void)!write(fd, bytes, size);
}

} // namespace zentrova::test

/*
 * Polls many agents for their UPS state at once on non-blocking sockets, keeping one connection
 * per agent address open between passes. Begin starts a slot's request, and WaitForResults drives
 * poll over the slots still waiting. Each connection moves through connecting, an optional TLS
 * handshake with a peer check, sending and receiving, each bounded by a deadline, until it is idle
 * again with a PollResult. m_bySlot names the connection of each waiting slot; m_ready holds
 * results settled before any wait. A pass calls Begin for its slots, then WaitForResults until
 * each slot has answered.
 */
#include "console/core/PollConnections.h"

#include "console/core/ListEditRules.h"

#include "shared/ExchangeClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace zentrova::console {
namespace {

// Each request carries a fresh random id up to this bound, and CheckAnswer compares the answer
// against it, so a late answer to an earlier request on the same stream is told apart.
constexpr int kMaxPacketId = 999'999;

// Connections are keyed by address and port, so slots naming the same agent share one connection.
std::string AgentKey(const SlotEndpoint& e) {
    return e.Ip + ":" + std::to_string(e.IpPort);
}

// Between requests nothing may arrive on a connection: readable means the agent closed it or a
// late answer to a dropped request is waiting, and a fresh connection saves one failed request.
bool IdleConnectionSpoilt(int fd) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) != 0;
}

} // namespace

PollConnections::PollConnections(std::chrono::milliseconds readTimeout, Now now)
    : m_readTimeout(readTimeout), m_now(std::move(now)), m_random(std::random_device{}()) {}

PollConnections::~PollConnections() {
    CloseAll();
}

// Each agent may keep a socket open between passes, so the soft limit on open files is raised to
// the hard limit, once per process. If that fails, the limit stays as it was.
void PollConnections::RaiseDescriptorLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
}

void PollConnections::Close(Connection& c) {
    c.tls.reset(); // before its socket
    // Clearing this lets the next connection to the agent store its TLS session again; the
    // Connection itself stays in the map for reuse.
    c.sessionKept = false;
    if (c.fd >= 0)
        ::close(c.fd);
    c.fd = -1;
    c.phase = Phase::Idle;
}

void PollConnections::CloseAll() {
    for (auto& [key, c] : m_connections)
        Close(c);
    m_connections.clear();
    m_bySlot.clear();
    m_ready.clear();
}

void PollConnections::KeepOnly(const std::vector<SlotEndpoint>& endpoints) {
    std::unordered_set<std::string> keep;
    for (const SlotEndpoint& e : endpoints)
        keep.insert(AgentKey(e));
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        // A connection busy with a request is kept even when its agent is no longer listed, so its
        // slot still gets a result; a later KeepOnly can close it once it is idle.
        if (!keep.count(it->first) && it->second.phase == Phase::Idle) {
            Close(it->second);
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

int PollConnections::OpenConnections() const {
    return static_cast<int>(
        std::count_if(m_connections.begin(), m_connections.end(), [](const auto& kv) { return kv.second.fd >= 0; }));
}

void PollConnections::Begin(int slot, const SlotEndpoint& endpoint) {
    // An address that cannot be asked never reaches the network; its row says what is wrong.
    if (auto problem = EndpointProblem(endpoint)) {
        // This result waits in m_ready, and the next WaitForResults hands it out without polling.
        m_ready.push_back(PollResult{slot, false, TUpsState{}, *problem});
        return;
    }
    const std::string key = AgentKey(endpoint);
    Connection& c = m_connections[key];
    if (c.phase != Phase::Idle) {
        // Two requests at once to one agent would share its stream; the pass never asks for it.
        m_ready.push_back(PollResult{slot, false, TUpsState{}, ExchangeClient::kBadAnswerText});
        return;
    }
    m_bySlot[slot] = key;
    c.slot = slot;
    c.sentId = std::uniform_int_distribution<int32_t>(0, kMaxPacketId)(m_random);
    TUpsState blank{};
    c.out = MakeRequest(endpoint.AcPass, c.sentId, kCmdGetUpsState, &blank, sizeof blank);
    c.done = 0;
    // A kept socket is reused only when nothing arrived on it while idle and its TLS setting and
    // pin match the endpoint. Otherwise it is closed and reopened, so a changed pin always meets a
    // fresh handshake.
    if (c.fd >= 0 && (IdleConnectionSpoilt(c.fd) || c.tlsWanted != endpoint.Tls || c.pin != endpoint.TlsPin))
        Close(c);
    c.tlsWanted = endpoint.Tls;
    c.pin = endpoint.TlsPin;
    c.address = endpoint.Ip;
    c.port = endpoint.IpPort;
    if (c.fd >= 0) {
        StartSending(c, m_ready);
        return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(endpoint.IpPort));
    ::inet_pton(AF_INET, endpoint.Ip.c_str(), &addr.sin_addr);
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) {
        Fail(c, false, m_ready);
        return;
    }
    // A non-blocking connect usually returns EINPROGRESS and finishes in WaitForResults; one that
    // succeeds at once goes straight on.
    if (::connect(c.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        Connected(c, m_ready);
    } else if (errno == EINPROGRESS) {
        c.phase = Phase::Connecting;
        c.deadline = m_now() + ExchangeClient::ConnectTimeout(m_readTimeout);
    } else {
        Fail(c, false, m_ready);
    }
}

void PollConnections::Abandon(int slot) {
    auto it = m_bySlot.find(slot);
    // Only a slot with a request under way has a connection to close here; an idle connection
    // stays open for the next pass.
    if (it != m_bySlot.end()) {
        // Half a request or an answer still to come: the stream is no good for the next one.
        Close(m_connections[it->second]);
        m_bySlot.erase(it);
    }
    // A result already settled for this slot is dropped too, so it cannot surface in a later pass.
    m_ready.erase(
        std::remove_if(m_ready.begin(), m_ready.end(), [slot](const PollResult& r) { return r.Slot == slot; }),
        m_ready.end());
}

void PollConnections::Fail(Connection& c, bool connected, std::vector<PollResult>& results) {
    Close(c);
    m_bySlot.erase(c.slot);
    // connected picks the text: a failure before the connection stood reads as no agent, and any
    // later failure as a bad answer. Erasing the slot takes it out of further polling.
    results.push_back(PollResult{c.slot, false, TUpsState{},
                                 connected ? ExchangeClient::kBadAnswerText : ExchangeClient::kNoAgentText});
}

void PollConnections::Connected(Connection& c, std::vector<PollResult>& results) {
    // Small request-answer pairs: waiting to coalesce them would only add latency. Keep-alive
    // notices an agent host that vanished while the connection sat idle between passes.
    int one = 1;
    ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(c.fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    if (!c.tlsWanted) {
        StartSending(c, results);
        return;
    }
    // The TLS context is made on the first TLS connection and then shared, so a session remembered
    // for one address can be resumed by the next connection to it.
    if (!m_tls)
        m_tls = std::make_unique<TlsClientContext>();
    c.tls = m_tls->Open(c.fd, c.address, c.port);
    c.phase = Phase::Handshaking;
    c.deadline = m_now() + m_readTimeout;
    Handshake(c, results);
}

void PollConnections::Handshake(Connection& c, std::vector<PollResult>& results) {
    // WaitForResults calls this again each time the socket is ready in the way the link asked,
    // until the handshake completes or fails.
    c.want = c.tls->Handshake();
    if (c.want == TlsLink::Step::Failed)
        m_tls->Forget(c.address, c.port); // a session that failed is not offered again
    if (!TlsGoesOn(c, results))
        return;
    TlsPeerCheck check = c.tls->CheckPeer(c.pin);
    if (check.kind != TlsPeerCheck::Kind::Trusted) {
        // Not a byte of the request leaves: the slot shows why, and the window asks or warns.
        m_tls->Forget(c.address, c.port);
        Close(c);
        m_bySlot.erase(c.slot);
        PollResult r{c.slot, false, TUpsState{},
                     check.kind == TlsPeerCheck::Kind::Changed ? ExchangeClient::kCertificateChangedText
                                                               : ExchangeClient::kUntrustedText};
        r.TlsRefused = true;
        r.Tls = std::move(check);
        results.push_back(std::move(r));
        return;
    }
    StartSending(c, results);
}

void PollConnections::StartSending(Connection& c, std::vector<PollResult>& results) {
    c.phase = Phase::Sending;
    c.done = 0;
    c.deadline = m_now() + m_readTimeout;
    Send(c, results);
}

bool PollConnections::TlsGoesOn(Connection& c, std::vector<PollResult>& results) {
    if (c.want == TlsLink::Step::WantRead || c.want == TlsLink::Step::WantWrite)
        return false; // the rest when the socket is ready as the link wants
    if (c.want == TlsLink::Step::Failed) {
        Fail(c, true, results);
        return false;
    }
    return true;
}

void PollConnections::Send(Connection& c, std::vector<PollResult>& results) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&c.out);
    // With TLS, the whole request goes through the link and the plain loop below finds nothing
    // left; without TLS, only the plain loop runs. c.done lets a partial write resume at the next
    // readiness.
    while (c.tls && c.done < sizeof c.out) {
        size_t n = 0;
        c.want = c.tls->Write(bytes + c.done, sizeof c.out - c.done, n);
        c.done += n;
        if (!TlsGoesOn(c, results))
            return;
    }
    while (c.done < sizeof c.out) {
        ssize_t n = ::send(c.fd, bytes + c.done, sizeof c.out - c.done, MSG_NOSIGNAL);
        if (n > 0) {
            c.done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return; // the rest when the socket can take it
        } else {
            Fail(c, true, results);
            return;
        }
    }
    // The deadline set in StartSending is not renewed, so sending and receiving share one read
    // timeout.
    c.phase = Phase::Receiving;
    c.done = 0;
}

void PollConnections::Receive(Connection& c, std::vector<PollResult>& results) {
    auto* bytes = reinterpret_cast<uint8_t*>(&c.in);
    // The answer is a fixed-size record read into c.in; c.done carries a partial read over to the
    // next readiness.
    while (c.tls && c.done < sizeof c.in) {
        size_t n = 0;
        c.want = c.tls->Read(bytes + c.done, sizeof c.in - c.done, n);
        c.done += n;
        if (!TlsGoesOn(c, results))
            return;
    }
    if (c.tls && !c.sessionKept) {
        // A TLS 1.3 agent hands out its resumable session with the first answer.
        m_tls->Remember(*c.tls, c.address, c.port);
        c.sessionKept = true;
    }
    while (c.done < sizeof c.in) {
        ssize_t n = ::recv(c.fd, bytes + c.done, sizeof c.in - c.done, 0);
        if (n > 0) {
            c.done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            Fail(c, true, results);
            return;
        }
    }
    AnswerCheck check = CheckAnswer(c.in, c.sentId);
    // An answer with another id leaves the stream out of step, so the connection is closed. Any
    // other failed check keeps the connection and only marks the result.
    if (check == AnswerCheck::OtherRequest) {
        Fail(c, true, results);
        return;
    }
    // The connection is set idle and leaves m_bySlot before its result goes out, so the next Begin
    // can reuse it.
    c.phase = Phase::Idle;
    m_bySlot.erase(c.slot);
    PollResult r{c.slot, check == AnswerCheck::Ok, TUpsState{}, {}};
    if (r.Ok) {
        // Never more than the state record, whatever size the answer claims.
        size_t back = static_cast<size_t>(std::clamp<int32_t>(c.in.SizeData, 0, sizeof(TUpsState)));
        std::memcpy(&r.State, c.in.Data, back);
    } else {
        r.ErrorText = ExchangeClient::kBadAnswerText;
    }
    results.push_back(std::move(r));
}

void PollConnections::WaitForResults(TimePoint until, std::vector<PollResult>& results) {
    // Results settled in Begin are handed out first, without polling; connections still under way
    // are polled on the next call.
    if (!m_ready.empty()) {
        results.insert(results.end(), std::make_move_iterator(m_ready.begin()), std::make_move_iterator(m_ready.end()));
        m_ready.clear();
        return;
    }
    std::vector<pollfd> fds;
    std::vector<Connection*> owners;
    fds.reserve(m_bySlot.size());
    owners.reserve(m_bySlot.size());
    TimePoint wake = until;
    for (auto& [slot, key] : m_bySlot) {
        Connection& c = m_connections[key];
        // A pending connect shows as writable when it ends. Under TLS, the link says which way it
        // waits.
        short events = c.phase == Phase::Receiving ? POLLIN : POLLOUT;
        if (c.tls && c.phase != Phase::Connecting)
            events = c.want == TlsLink::Step::WantWrite ? POLLOUT : POLLIN;
        fds.push_back(pollfd{c.fd, events, 0});
        owners.push_back(&c);
        wake = std::min(wake, c.deadline);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - m_now()).count();
    // Rounded up, so a deadline is never polled for with 0 ms over and over.
    int timeoutMs = left > 0 ? static_cast<int>(left) + 1 : 0;
    // An interrupted poll leaves n negative, and any other error becomes 0; either way no handler
    // runs, but the deadlines below are still checked.
    int n = ::poll(fds.data(), fds.size(), timeoutMs);
    if (n < 0 && errno != EINTR)
        n = 0;
    for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
        if (!fds[i].revents)
            continue;
        Connection& c = *owners[i];
        switch (c.phase) {
        case Phase::Connecting: {
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
                Fail(c, false, results);
            else
                Connected(c, results);
            break;
        }
        case Phase::Handshaking:
            Handshake(c, results);
            break;
        case Phase::Sending:
            Send(c, results);
            break;
        case Phase::Receiving:
            Receive(c, results);
            break;
        case Phase::Idle:
            break;
        }
    }
    // The deadline sweep runs after the handlers, so a connection that finished in time is already
    // idle and skipped. A connect that timed out reads as no agent; a later timeout reads as a bad
    // answer.
    const TimePoint now = m_now();
    for (Connection* c : owners)
        if (c->phase != Phase::Idle && c->fd >= 0 && now >= c->deadline)
            Fail(*c, c->phase != Phase::Connecting, results);
    if (!m_ready.empty()) {
        results.insert(results.end(), std::make_move_iterator(m_ready.begin()), std::make_move_iterator(m_ready.end()));
        m_ready.clear();
    }
}

} // namespace zentrova::console

#pragma once
// The agent's TCP server: one listening endpoint, one thread per connection ("conn-<peer>"), one
// 464-byte request and answer at a time per connection. A request is answered only when its
// checksum, its protocol version and the access password match; the first request of every host
// is logged (accepted, wrong version or wrong password), each host once.
//
// Threads: "tcp-accept" accepts; each connection thread reads, checks, dispatches and answers.
// A connection thread whose client left waits a while ("conn-idle") for the next connection, so
// clients that connect often do not pay a thread's start and end (and OpenSSL's per-thread state)
// each time. Stop closes every connection and waits for every thread, idle ones included.
//
// TLS: with TlsMode::Both a connection whose first bytes are a TLS handshake record is served over
// TLS and any other as plain; with TlsMode::Only a plain connection is closed unanswered. The
// packets inside a TLS link are the same 464 bytes.
#include "agent/ConnectedHosts.h"
#include "agent/TlsServerContext.h"
#include "shared/AddressLimiter.h"
#include "shared/ExchData.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zentrova {

class ExchangeServer {
public:
    struct Callbacks {
        // Handles an accepted request in place (the answer is sent afterwards).
        std::function<void(TExchData& packet)> dispatch;
        std::function<void(const std::string& subject, const std::string& descr, int importance)> log;
    };

    enum class TlsMode { Off = 0, Both = 1, Only = 2 };

    ExchangeServer(
        std::string storedPassword, ConnectedHosts& hosts, Callbacks callbacks,
        AddressLimiter::Now now = [] { return AddressLimiter::Clock::now(); });
    ~ExchangeServer();
    ExchangeServer(const ExchangeServer&) = delete;
    ExchangeServer& operator=(const ExchangeServer&) = delete;

    // Before Start: how connections are taken, with the certificate TLS links show.
    void SetTls(TlsMode mode, std::shared_ptr<TlsServerContext> context);

    // Binds address (empty: every local address) and port and starts accepting; false with
    // StartError saying why.
    bool Start(const std::string& address, int port);
    const std::string& StartError() const { return m_startError; }
    void Stop();
    bool Running() const { return m_listenFd.load() >= 0; }
    size_t ConnectionCount() const;

    // Checks one received packet; true when it is to be dispatched and answered. An address that
    // sent too many wrong passwords is answered nothing for a while, right password or not.
    bool CheckRequest(const TExchData& packet, const std::string& peer);

    // How many connection threads may wait for the next connection, and for how long.
    static constexpr size_t kMaxIdleThreads = 8;
    static constexpr std::chrono::seconds kIdleLinger{30};

private:
    struct Accepted {
        int fd;
        std::string peer;
    };

    void AcceptLoop();
    void Hand(int fd, std::string peer);
    void ConnectionThread(Accepted first);
    void Serve(int fd, std::string peer);
    bool PasswordMatches(const TExchData& packet) const;
    void ReportPlainRefused(const std::string& peer);

    const std::string m_storedPassword;
    ConnectedHosts& m_hosts;
    const Callbacks m_callbacks;
    AddressLimiter m_wrongPasswords;

    std::string m_startError; // written by Start only
    std::atomic<int> m_listenFd{-1};
    int m_wakeFd = -1; // eventfd that ends the accept loop's poll
    std::thread m_acceptThread;

    // Guards m_connections, m_waiting, m_idleThreads, m_threads and m_stopping.
    mutable std::mutex m_mutex;
    std::condition_variable m_threadsGone;
    std::condition_variable m_connectionWaiting;
    std::map<int, std::string> m_connections; // open connection fds and their peers
    std::deque<Accepted> m_waiting;           // accepted, handed to an idle thread not yet awake
    size_t m_idleThreads = 0;                 // connection threads waiting for a connection
    size_t m_threads = 0;                     // connection threads alive
    bool m_stopping = false;

    TlsMode m_tlsMode = TlsMode::Off;               // set before Start, read by connection threads
    std::shared_ptr<TlsServerContext> m_tlsContext; // likewise

    // Guards m_plainRefusals: when each address was last told it must use TLS, so a client that
    // keeps retrying fills stderr with one line a minute at most.
    std::mutex m_refusalMutex;
    std::map<std::string, std::chrono::steady_clock::time_point> m_plainRefusals;
};

} // namespace zentrova

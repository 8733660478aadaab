#pragma once
// The console side of the exchange protocol: one TCP connection, reused while the agent endpoint
// stays the same, carrying one 464-byte request and one answer at a time. The console's requests
// of the window and the command-line client use it; exchanges never interleave on the connection.
// The console's poller has connections of its own (PollConnections) and only reads the pause.
//
// An agent may be reached over TLS: the rules say, per agent, whether and with which pinned
// fingerprint. A certificate that is neither pinned nor vouched for by a system CA gets nothing
// sent; the check that refused it is kept for the caller to show.
#include "shared/ExchData.h"
#include "shared/TlsClientContext.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>

namespace zentrova {

class ExchangeClient {
public:
    static constexpr const char* kNoAgentText =
        "Агент управления не отвечает. Возможно он не запущен или неверный IP адрес.";
    static constexpr const char* kBadAnswerText = "Агент управления не отвечает. Проверьте версию и настройки агента.";
    static constexpr const char* kUntrustedText =
        "Сертификат агента управления не подтверждён: запрос не отправлен. Сверьте отпечаток сертификата.";
    static constexpr const char* kCertificateChangedText =
        "Сертификат агента управления изменился: запросы не отправляются. Сверьте новый отпечаток сертификата.";
    static constexpr std::chrono::milliseconds kConnectTimeout{500};

    struct TlsRule {
        bool on = false;
        std::string pin; // the fingerprint expected; empty: a system CA must vouch for the agent
    };
    using TlsRules = std::function<TlsRule(const std::string& address, int port)>;
    // A connection attempt waits 500 ms at most, and never longer than an answer is waited for:
    // an unreachable host costs no more than a silent one.
    static std::chrono::milliseconds ConnectTimeout(std::chrono::milliseconds readTimeout) {
        return std::min(kConnectTimeout, readTimeout);
    }

    explicit ExchangeClient(std::chrono::milliseconds readTimeout = std::chrono::milliseconds(500));
    ~ExchangeClient();
    ExchangeClient(const ExchangeClient&) = delete;
    ExchangeClient& operator=(const ExchangeClient&) = delete;

    void SetReadTimeout(std::chrono::milliseconds timeout);
    // How each agent is reached; without rules every agent is reached in plain.
    void SetTlsRules(TlsRules rules);
    // The check of the agent's certificate that stopped the last exchange (kUntrustedText,
    // kCertificateChangedText).
    TlsPeerCheck LastTlsRefusal();
    // Whether the last TLS connection made resumed an earlier session.
    bool LastTlsResumed();

    // One request: payload (size bytes) goes out and the answer's payload comes back into it.
    // storedPass is the password's stored form (AcPassHash). On failure errorText says why.
    bool SrvExchange(const std::string& address, int port, const std::string& storedPass, std::string& errorText,
                     int32_t command, int32_t size, void* payload);
    // The raw round trip; connected tells whether a connection was there to send on.
    bool TcpSendReceive(const std::string& address, int port, TExchData& packet, bool& connected);

    // Bracket a long series of exchanges so that a background poller steps aside: from every agent,
    // or only from the agent the series talks to.
    void BeginMonopolyExchange();
    void BeginMonopolyExchange(const std::string& address, int port);
    void EndMonopolyExchange();
    bool RunMonopolyExchange() const { return m_runMonopolyExchange.load(); }
    // Whether a series under way keeps the poller away from this agent.
    bool MonopolyHolds(const std::string& address, int port) const;

    void Close();

private:
    bool TcpSendReceiveLocked(const std::string& address, int port, TExchData& packet, bool& connected);
    bool OpenTlsLocked(const std::string& address, int port, const TlsRule& rule);
    void CloseLocked();

    // Held for a whole exchange: the console's poller and its window thread share this client,
    // and a request of one must never be answered to the other.
    std::mutex m_mutex;
    int m_socket = -1;                              // guarded by m_mutex
    std::string m_address;                          // guarded by m_mutex: the endpoint m_socket is connected to
    int m_port = 0;                                 // guarded by m_mutex
    TlsRules m_tlsRules;                            // guarded by m_mutex
    std::unique_ptr<TlsClientContext> m_tlsContext; // guarded by m_mutex: made on the first TLS link
    std::unique_ptr<TlsLink> m_link;                // guarded by m_mutex: m_socket's TLS session, if any
    bool m_sessionKept = false;                     // guarded by m_mutex: m_link's session remembered
    bool m_lastResumed = false;                     // guarded by m_mutex
    TlsPeerCheck m_refusal;                         // guarded by m_mutex
    bool m_refused = false;                         // guarded by m_mutex: the last exchange was refused
    std::mt19937 m_random;                          // guarded by m_mutex: packet identifiers
    std::atomic<int> m_readTimeoutMs;
    std::atomic<bool> m_runMonopolyExchange{false};
    // Guards the agent a series holds; an empty address holds every agent.
    mutable std::mutex m_monopolyMutex;
    std::string m_monopolyAddress; // guarded by m_monopolyMutex
    int m_monopolyPort = 0;        // guarded by m_monopolyMutex
};

} // namespace zentrova

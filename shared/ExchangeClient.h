#pragma once
// The console side of the exchange protocol: one TCP connection, reused while the agent endpoint
// stays the same, carrying one 464-byte request and one answer at a time. Both the console's
// threads and the command-line client use it; exchanges never interleave on the connection.
#include "shared/ExchData.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>

namespace zentrova {

class ExchangeClient {
public:
    static constexpr const char* kNoAgentText =
        "Агент управления не отвечает. Возможно он не запущен или неверный IP адрес.";
    static constexpr const char* kBadAnswerText = "Агент управления не отвечает. Проверьте версию и настройки агента.";
    static constexpr std::chrono::milliseconds kConnectTimeout{500};

    explicit ExchangeClient(std::chrono::milliseconds readTimeout = std::chrono::milliseconds(500));
    ~ExchangeClient();
    ExchangeClient(const ExchangeClient&) = delete;
    ExchangeClient& operator=(const ExchangeClient&) = delete;

    void SetReadTimeout(std::chrono::milliseconds timeout);

    // One request: payload (size bytes) goes out and the answer's payload comes back into it.
    // storedPass is the password's stored form (AcPassHash). On failure errorText says why.
    bool SrvExchange(const std::string& address, int port, const std::string& storedPass, std::string& errorText,
                     int32_t command, int32_t size, void* payload);
    // The raw round trip; connected tells whether a connection was there to send on.
    bool TcpSendReceive(const std::string& address, int port, TExchData& packet, bool& connected);

    // Bracket a long series of exchanges so that a background poller steps aside.
    void BeginMonopolyExchange();
    void EndMonopolyExchange();
    bool RunMonopolyExchange() const { return m_runMonopolyExchange.load(); }

    void Close();

private:
    bool TcpSendReceiveLocked(const std::string& address, int port, TExchData& packet, bool& connected);
    void CloseLocked();

    // Held for a whole exchange: the console's poller and its window thread share this client,
    // and a request of one must never be answered to the other.
    std::mutex m_mutex;
    int m_socket = -1;     // guarded by m_mutex
    std::string m_address; // guarded by m_mutex: the endpoint m_socket is connected to
    int m_port = 0;        // guarded by m_mutex
    std::mt19937 m_random; // guarded by m_mutex: packet identifiers
    std::atomic<int> m_readTimeoutMs;
    std::atomic<bool> m_runMonopolyExchange{false};
};

} // namespace zentrova

#pragma once
// The NUT protocol's transport: one thread (the program's main thread) with one epoll set over the listening
// sockets and every client, so a thousand idle clients cost a few hundred bytes each. Lines are at
// most 1024 bytes; a longer one gets one ERR and is dropped up to its end. A client that does not
// read its answers is not read either once 64 KiB wait for it, so it cannot make the bridge grow.
// STARTTLS switches a connection to TLS (OpenSSL) when a certificate and key are configured.
// Passwords are checked by a PasswordCheckPool; the connection waiting for one reads nothing
// meanwhile, and an address that sent too many wrong ones is refused without a check for a while.
#include "nut/NutBackend.h"
#include "nut/NutConfig.h"
#include "nut/PasswordCheckPool.h"
#include "shared/AddressLimiter.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace zentrova::nut {

class NutServer {
public:
    static constexpr size_t kMaxLine = 1024;
    static constexpr size_t kMaxPendingOutput = 64 * 1024;

    static constexpr size_t kCheckWorkers = 2;
    static constexpr size_t kMaxQueuedChecks = 32;

    explicit NutServer(
        NutBackend& backend, AddressLimiter::Now now = [] { return AddressLimiter::Clock::now(); });
    ~NutServer();
    NutServer(const NutServer&) = delete;
    NutServer& operator=(const NutServer&) = delete;

    // Loads the certificate and key; false with error on failure.
    bool EnableTls(const std::string& certificate, const std::string& key, std::string& error);
    // Binds every address; false with error when one cannot be bound.
    bool Listen(const std::vector<ListenAddress>& addresses, std::string& error);
    // The port the first listening socket got (for port 0 in tests).
    int BoundPort() const;
    // Serves until Stop (from any thread or a signal handler).
    void Run();
    void Stop();
    size_t ConnectionCount() const { return m_conns.size(); }
    // Password checks waiting for a worker (any thread).
    size_t QueuedChecks() { return m_checks.Queued(); }

private:
    struct Conn;
    void Accept(int listenFd);
    void OnEvent(Conn& c, uint32_t events);
    bool ReadInput(Conn& c);
    void ProcessLines(Conn& c);
    bool Flush(Conn& c);
    void UpdateInterest(Conn& c);
    void StartTls(Conn& c);
    void Close(int fd);
    // Decides a check the session asked for: refused at once, or queued (true: wait for it).
    bool StartCheck(Conn& c);
    void FinishChecks();
    // Answers what waits after an event or a check result; false when the connection was closed.
    void Continue(Conn& c);

    NutBackend& m_backend;
    int m_epoll = -1;
    int m_stopFd = -1;
    int m_spareFd = -1; // given up to accept and close a client when no descriptor is left
    std::vector<int> m_listenFds;
    std::map<int, std::unique_ptr<Conn>> m_conns;
    SSL_CTX* m_tls = nullptr;
    AddressLimiter m_wrongPasswords;
    uint64_t m_nextTicket = 1;
    std::map<uint64_t, int> m_checking; // ticket -> fd of the connection waiting for it
    PasswordCheckPool m_checks;         // last: its workers stop before what they read goes
};

} // namespace zentrova::nut

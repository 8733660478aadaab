#pragma once
// The gateway's HTTP/1.1 front end on libmicrohttpd: one daemon per listening address, each with
// a small pool of threads running epoll, so idle keep-alive connections cost a little memory and
// no thread. Only GET and HEAD reach the gateway; the request line, the headers and idle or slow
// clients are bounded here. HTTP Basic authentication against the users file (crypt(3) hashes,
// the NUT bridge's format) when anonymous reading is off; an address that sent too many wrong
// passwords is refused without a check for a while, as by the bridge and the agent.
#include "shared/AddressLimiter.h"
#include "web/WebConfig.h"
#include "web/WebGateway.h"

#include <sys/types.h>

#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace zentrova::web {

struct WebServerOptions {
    unsigned idleTimeoutS = 30;      // a connection that sends nothing for this long is closed
    unsigned threads = 2;            // per listening address
    unsigned connectionLimit = 4096; // per listening address
};

class WebServer {
public:
    static constexpr size_t kMaxRequestTarget = 8192;
    static constexpr size_t kMaxHeaderBytes = 8192;
    static constexpr int kMaxHeaders = 100;
    static constexpr size_t kConnectionPool = 10 * 1024;

    WebServer(
        WebGateway& gateway, const WebConfig& config, WebServerOptions options = {},
        AddressLimiter::Now now = [] { return AddressLimiter::Clock::now(); });
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Listens on every usable address of the configuration. notes: addresses left out and why.
    // False with error when TLS cannot start or no address could be listened on.
    bool Start(std::string& error, std::vector<std::string>& notes);
    void Stop();
    // The ports listened on, in the order of the configuration (useful with port 0).
    std::vector<int> Ports() const { return m_ports; }

    // Called by libmicrohttpd on its threads. Refuse: the error answer queued for a request over
    // the limits, of another method or without a valid login; -1 for a request to answer.
    int Refuse(MHD_Connection* connection, const char* url, const char* method);
    int Answer(MHD_Connection* connection, const char* url);

private:
    enum class Login { Right, Wrong, Blocked };
    Login Authorized(MHD_Connection* connection);
    // The name and password sent, checked against the users file. Requires m_usersMutex.
    bool CheckLogin(const std::string& name, const std::string& password);
    // Reads the users file again when it changed. Requires m_usersMutex.
    void RefreshUsers();

    WebGateway& m_gateway;
    const WebConfig m_config;
    const WebServerOptions m_options;
    std::string m_certPem, m_keyPem;
    std::vector<MHD_Daemon*> m_daemons;
    std::vector<int> m_ports;

    std::mutex m_usersMutex; // guards the users, the file's identity and the accepted logins
    std::map<std::string, std::string> m_users;
    timespec m_usersMtime{-1, 0};
    ino_t m_usersInode = 0;
    // Digests of user and password pairs already checked, so a page refreshing every 2 s costs one
    // crypt(3) per change of the file, not one per request.
    std::set<std::string> m_accepted;
    AddressLimiter m_wrongPasswords;
};

} // namespace zentrova::web

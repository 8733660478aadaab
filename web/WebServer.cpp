/*
 * Serves the gateway over HTTP with libmicrohttpd. Start opens one daemon per usable listening
 * address, and every request passes through AccessHandler at least twice. The first call runs
 * Refuse, which enforces the size limits, the method and the login, and queues any error. A later
 * call runs Answer, which collects the query and queues what the gateway returns. Queue adds the
 * security and cache headers to every answer. Logins are checked against the users file, which is
 * reloaded when it changes, and accepted pairs are remembered as digests.
 */
#include "web/WebServer.h"

#include "shared/NutUsersFile.h"
#include "shared/SocketAddress.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zentrova::web {
namespace {

// The page's script and styles are its own files; nothing else may run or load.
constexpr const char* kCsp =
    "default-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'; object-src 'none'";

struct HeaderTally {
    int count = 0;
    size_t bytes = 0;
};

MHD_Result CountHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* t = static_cast<HeaderTally*>(cls);
    ++t->count;
    // Counts each header as it travels: name, ": ", value and CRLF, so "Host: a" adds 4 + 1 + 4 =
    // 9 bytes.
    t->bytes += std::strlen(key) + (value ? std::strlen(value) : 0) + 4;
    return MHD_YES;
}

struct TargetTally {
    size_t* bytes;
};

MHD_Result CountArgument(void* cls, MHD_ValueKind, const char* key, const char* value) {
    *static_cast<TargetTally*>(cls)->bytes += std::strlen(key) + (value ? std::strlen(value) : 0) + 2;
    return MHD_YES;
}

MHD_Result CollectArgument(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* args = static_cast<std::map<std::string, std::string>*>(cls);
    // emplace keeps only the first value seen for a repeated argument.
    args->emplace(key, value ? value : "");
    return MHD_YES;
}

MHD_Result AccessHandler(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                         const char*, size_t* uploadSize, void** state) {
    auto* server = static_cast<WebServer*>(cls);
    if (*state == nullptr) {
        // An answer queued at this first call closes the connection after it (libmicrohttpd cannot
        // tell where an unread body ends): right for refused requests, wrong for the good ones,
        // which are answered at the next call so the connection stays open.
        *state = server;
        if (int refused = server->Refuse(connection, url, method); refused >= 0)
            return static_cast<MHD_Result>(refused);
        return MHD_YES;
    }
    if (*uploadSize != 0) {
        *uploadSize = 0; // a body sent with GET means nothing here
        return MHD_YES;
    }
    // Answer runs once a call brings no more body data.
    return static_cast<MHD_Result>(server->Answer(connection, url));
}

void FreeReply(void* cls) {
    // Drops the reference Queue took, once libmicrohttpd has finished with the body.
    delete static_cast<std::shared_ptr<const WebReply>*>(cls);
}

MHD_Result Queue(MHD_Connection* connection, const std::shared_ptr<const WebReply>& reply, const char* allow = nullptr,
                 bool authFail = false) {
    // The response points into the reply's body without copying it. This heap copy of the shared
    // pointer keeps that body alive until FreeReply runs, even after Shared has replaced the
    // reply.
    auto* keep = new std::shared_ptr<const WebReply>(reply);
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        reply->body.size(), const_cast<char*>(reply->body.data()), FreeReply, keep);
    if (!response) {
        delete keep;
        return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type", reply->contentType.c_str());
    MHD_add_response_header(response, "Content-Security-Policy", kCsp);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    // A reply that sets its own Cache-Control, such as a built-in file, keeps it; every other
    // answer gets no-store.
    bool cacheSet = false;
    for (const auto& [k, v] : reply->headers) {
        MHD_add_response_header(response, k.c_str(), v.c_str());
        cacheSet = cacheSet || k == "Cache-Control";
    }
    if (!cacheSet)
        MHD_add_response_header(response, "Cache-Control", "no-store");
    if (allow)
        MHD_add_response_header(response, "Allow", allow);
    // A failed login is queued as 401 with a Basic challenge for realm "Zentrova", so the browser
    // asks for a password.
    const MHD_Result r = authFail ? MHD_queue_basic_auth_fail_response(connection, "Zentrova", response)
                                  : MHD_queue_response(connection, reply->status, response);
    // Queuing holds its own reference to the response, so releasing this one does not free it yet.
    MHD_destroy_response(response);
    return r;
}

std::shared_ptr<const WebReply> Plain(int status, const char* text) {
    auto r = std::make_shared<WebReply>();
    r->status = status;
    r->contentType = "text/plain; charset=utf-8";
    r->body = text;
    return r;
}

std::shared_ptr<const WebReply> Blocked() {
    auto r = std::make_shared<WebReply>();
    r->status = 429;
    r->contentType = "text/plain; charset=utf-8";
    r->body = "Too many wrong passwords from this address; try again in a minute.\n";
    r->headers.emplace_back("Retry-After", std::to_string(AddressLimiter::kBlock.count()));
    return r;
}

std::string Digest(const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
    // SHA-256 of the pair, used as a key so that accepted passwords are not kept in memory as
    // text.
    return std::string(reinterpret_cast<char*>(md), len);
}

bool ReadWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    // An empty file fails just like a missing one.
    return !out.empty();
}

} // namespace

WebServer::WebServer(WebGateway& gateway, const WebConfig& config, WebServerOptions options, AddressLimiter::Now now)
    : m_gateway(gateway), m_config(config), m_options(options), m_wrongPasswords(std::move(now)) {}

WebServer::~WebServer() {
    Stop();
}

bool WebServer::Start(std::string& error, std::vector<std::string>& notes) {
    // HTTPS needs both files named; one of them alone leaves the server on plain HTTP.
    const bool tls = !m_config.certificate.empty() && !m_config.key.empty();
    if (tls && (!ReadWhole(m_config.certificate, m_certPem) || !ReadWhole(m_config.key, m_keyPem))) {
        error = "cannot read [Web] Certificate " + m_config.certificate + " or Key " + m_config.key;
        return false;
    }
    const bool logins = !m_config.anonymousRead;
    if (logins && m_config.usersPath.empty())
        notes.push_back("[Web] AllowAnonymousRead=0 without [Web] Users: every page needs a login no one has");
    for (const auto& a : m_config.listen) {
        if (logins && !tls && !IsLoopback(a.host)) {
            // Basic authentication sends the password readable by anyone on the path.
            notes.push_back("not listening on " + a.host + ":" + std::to_string(a.port) +
                            ": logins over plain HTTP stay on this computer; set [Web] Certificate and Key");
            continue;
        }
        sockaddr_storage addr{};
        unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_TURBO;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
        const std::string host = a.host == "localhost" ? "127.0.0.1" : a.host;
        if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(static_cast<uint16_t>(a.port));
        } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(static_cast<uint16_t>(a.port));
            flags |= MHD_USE_IPv6;
        } else {
            notes.push_back("not listening on " + a.host + ": not an IP address");
            continue;
        }
        if (tls)
            flags |= MHD_USE_TLS;
        // Without TLS the first item is already MHD_OPTION_END, so the array adds nothing. The PEM
        // strings are members, so they stay valid as long as the server exists.
        MHD_OptionItem tlsOptions[] = {
            {tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0, const_cast<char*>(m_certPem.c_str())},
            {tls ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, 0, const_cast<char*>(m_keyPem.c_str())},
            {MHD_OPTION_END, 0, nullptr},
        };
        MHD_Daemon* d = MHD_start_daemon(
            flags, 0, nullptr, nullptr, &AccessHandler, this, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&addr),
            MHD_OPTION_THREAD_POOL_SIZE, m_options.threads, MHD_OPTION_CONNECTION_LIMIT, m_options.connectionLimit,
            MHD_OPTION_CONNECTION_TIMEOUT, m_options.idleTimeoutS,
            // Each connection's pool holds its request line and headers and the answer's headers, and
            // is zeroed after every request, so an idle keep-alive connection keeps it resident: the
            // size is what a thousand of them cost. A request that does not fit gets 414 or 431.
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionPool, MHD_OPTION_ARRAY, tlsOptions, MHD_OPTION_END);
        // A failed address only adds a note; Start fails only when no daemon is running at all.
        if (!d) {
            notes.push_back("cannot listen on " + a.host + ":" + std::to_string(a.port) + ": " + std::strerror(errno));
            continue;
        }
        const MHD_DaemonInfo* info = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT);
        m_daemons.push_back(d);
        // With port 0 the kernel picks the port, which is read back here so Ports reports it.
        m_ports.push_back(info ? info->port : a.port);
    }
    if (m_daemons.empty()) {
        error = "no address to listen on";
        return false;
    }
    return true;
}

void WebServer::Stop() {
    for (auto* d : m_daemons)
        MHD_stop_daemon(d);
    // Cleared so that the destructor's second Stop does nothing.
    m_daemons.clear();
}

void WebServer::RefreshUsers() {
    struct stat st {};
    // A missing users file empties the users and the accepted logins, so every login fails. It
    // also resets the file identity, so the file is read again when it returns.
    if (stat(m_config.usersPath.c_str(), &st) != 0) {
        m_users.clear();
        m_accepted.clear();
        m_usersMtime = {-1, 0};
        return;
    }
    // The same modification time and the same inode mean the file is unchanged. A file replaced by
    // rename gets a new inode even when the time matches.
    if (st.st_mtim.tv_sec == m_usersMtime.tv_sec && st.st_mtim.tv_nsec == m_usersMtime.tv_nsec &&
        st.st_ino == m_usersInode)
        return;
    m_usersMtime = st.st_mtim;
    m_usersInode = st.st_ino;
    std::string error;
    auto users = LoadNutUsers(m_config.usersPath, error);
    // An unreadable file leaves no users, so every login fails until the file is fixed.
    m_users = users ? *users : std::map<std::string, std::string>{};
    // Accepted logins are forgotten on every reload, so a changed or removed password stops
    // working at once.
    m_accepted.clear();
    if (!users)
        std::fprintf(stderr, "zentrova-web: %s.\n", error.c_str());
}

WebServer::Login WebServer::Authorized(MHD_Connection* connection) {
    // Anonymous reading skips the limiter and the login check entirely.
    if (m_config.anonymousRead)
        return Login::Right;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const std::string peer = PeerAddress(info ? info->client_addr : nullptr);
    // The limiter is asked before any credentials are read, so a blocked address costs no password
    // check.
    const auto verdict = m_wrongPasswords.Check(peer);
    if (verdict.refusalsToReport)
        std::fprintf(stderr,
                     "zentrova-web: refused %llu request(s) from %s without checking: too many wrong passwords from "
                     "there.\n",
                     static_cast<unsigned long long>(verdict.refusalsToReport), peer.c_str());
    if (verdict.refused)
        return Login::Blocked;
    char* password = nullptr;
    char* user = MHD_basic_auth_get_username_password(connection, &password);
    const std::string name = user ? user : "", pass = password ? password : "";
    if (user)
        MHD_free(user);
    if (password) {
        // Zeroed so the password does not linger in freed memory.
        std::memset(password, 0, std::strlen(password));
        MHD_free(password);
    }
    // A request without a login is how a browser asks which login to send: no wrong password.
    if (name.empty() || m_config.usersPath.empty())
        return Login::Wrong;
    bool right;
    {
        std::lock_guard lock(m_usersMutex);
        right = CheckLogin(name, pass);
    }
    if (right)
        return Login::Right;
    // Only logins that were checked and refused reach Failure; a true result is reported on
    // stderr.
    if (m_wrongPasswords.Failure(peer))
        std::fprintf(stderr,
                     "zentrova-web: %d wrong passwords from %s within a minute; its requests are refused for a "
                     "minute.\n",
                     AddressLimiter::kMaxFailures, peer.c_str());
    return Login::Wrong;
}

bool WebServer::CheckLogin(const std::string& name, const std::string& password) {
    // Name and password are joined with a NUL byte, so ("ab","c") and ("a","bc") give different
    // keys.
    const std::string key = Digest(name + '\0' + password);
    RefreshUsers();
    if (m_accepted.count(key))
        return true;
    auto it = m_users.find(name);
    if (it == m_users.end() || !CheckNutPassword(it->second, password))
        return false;
    // Up to 1024 pairs are remembered; any pair beyond that is checked with crypt(3) on every
    // request.
    if (m_accepted.size() < 1024)
        m_accepted.insert(key);
    return true;
}

int WebServer::Refuse(MHD_Connection* connection, const char* url, const char* method) {
    HeaderTally headers;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &CountHeader, &headers);
    size_t target = std::strlen(url);
    TargetTally args{&target};
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &CountArgument, &args);
    // Checked in order: target length (414), header count or size (431), then method (405). Only
    // after these comes the login, so an oversized request never reaches a password check.
    if (target > kMaxRequestTarget)
        return Queue(connection, Plain(414, "Request target too long.\n"));
    if (headers.count > kMaxHeaders || headers.bytes > kMaxHeaderBytes)
        return Queue(connection, Plain(431, "Request header fields too large.\n"));
    const std::string m = method;
    if (m != "GET" && m != "HEAD")
        return Queue(connection, Plain(405, "Only GET and HEAD.\n"), "GET, HEAD");
    const std::string path = url;
    // The health check is answered without a login.
    if (path == "/healthz")
        return -1;
    switch (Authorized(connection)) {
    case Login::Right:
        return -1;
    case Login::Wrong:
        return Queue(connection, Plain(401, "Login required.\n"), nullptr, true);
    case Login::Blocked:
        // Not 401: that would have the browser ask for a password again, and any password would be
        // refused unseen; this says why and for how long.
        return Queue(connection, Blocked());
    }
    return -1;
    return -1;
}

int WebServer::Answer(MHD_Connection* connection, const char* url) {
    std::map<std::string, std::string> query;
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &CollectArgument, &query);
    // The url libmicrohttpd passes carries no query, so the arguments are taken from the
    // connection.
    return Queue(connection, m_gateway.Handle(url, query));
}

} // namespace zentrova::web

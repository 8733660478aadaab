// Round trips of request 2 (the UPS state) on one persistent connection, measured out of process:
//   exchange_rtt echo PORT           the floor: accepts and echoes 464-byte packets, one thread per
//                                    connection, until killed
//   exchange_rtt client PORT COUNT   COUNT timed exchanges after a warm-up; prints
//                                    "p50_us p99_us mean_us" of the round trips
//   exchange_rtt clients PORT COUNT N [tls] [pace=US]
//                                    N clients at once, each COUNT exchanges on its own kept
//                                    connection (over TLS with "tls"); prints
//                                    "exchanges_per_s p99_us p50_us" over all of them. Connections and
//                                    handshakes are made before the clock starts. Back to back,
//                                    or with pace=US one request per client every US
//                                    microseconds, the clients' turns spread evenly over it
//   exchange_rtt handshakes PORT SECONDS
//                                    new TLS 1.3 connections one after another (full handshakes,
//                                    no resumption) for SECONDS; prints "handshakes_per_s"
// scripts/measure-exchange.sh runs the real agent on the simulator and this floor side by side;
// scripts/measure-tls.sh the agent with and without TLS, and openssl s_server.
#include "shared/Crc64.h"
#include "shared/ExchData.h"
#include "shared/TlsClientContext.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using zentrova::TExchData;

bool Exactly(int fd, void* buf, size_t size, bool write) {
    auto* p = static_cast<uint8_t*>(buf);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write ? send(fd, p + done, size - done, MSG_NOSIGNAL) : recv(fd, p + done, size - done, 0);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int Echo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = Loopback(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0) {
        std::perror("exchange_rtt: listen");
        return 1;
    }
    while (true) {
        int c = accept(fd, nullptr, nullptr);
        if (c < 0)
            continue;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::thread([c] {
            TExchData p;
            while (Exactly(c, &p, sizeof p, false) && Exactly(c, &p, sizeof p, true)) {
            }
            close(c);
        }).detach();
    }
}

int Client(int port, int count) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("exchange_rtt: connect");
        return 1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    TExchData request{};
    request.PacketID = 1;
    request.PacketVersion = 15;
    request.Command = 2;
    request.SizeData = 148; // sizeof(TUpsState)
    request.CRC = zentrova::Crc64(request.Data, 148);
    TExchData answer{};
    std::vector<double> us;
    us.reserve(static_cast<size_t>(count));
    for (int i = -count / 10; i < count; ++i) { // a tenth more as warm-up
        const auto start = std::chrono::steady_clock::now();
        if (!Exactly(fd, &request, sizeof request, true) || !Exactly(fd, &answer, sizeof answer, false)) {
            std::fputs("exchange_rtt: exchange failed\n", stderr);
            return 1;
        }
        const auto end = std::chrono::steady_clock::now();
        if (i >= 0)
            us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    close(fd);
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us)
        sum += v;
    auto at = [&](double q) {
        return us[std::min(us.size() - 1, static_cast<size_t>(q * static_cast<double>(us.size())))];
    };
    std::printf("%.1f %.1f %.1f\n", at(0.50), at(0.99), sum / static_cast<double>(us.size()));
    return 0;
}

TExchData StateRequest() {
    TExchData request{};
    request.PacketID = 1;
    request.PacketVersion = 15;
    request.Command = 2;
    request.SizeData = 148; // sizeof(TUpsState)
    request.CRC = zentrova::Crc64(request.Data, 148);
    return request;
}

// A client's kept connection, opened (and its handshake done) before any exchange is timed.
struct KeptConnection {
    int fd = -1;
    std::unique_ptr<zentrova::TlsLink> link;

    ~KeptConnection() {
        link.reset(); // before its socket
        if (fd >= 0)
            close(fd);
    }
    bool Open(int port, bool tls, zentrova::TlsClientContext& context) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(port);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return false;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (!tls)
            return true;
        link = context.Open(fd, "127.0.0.1", port);
        return link->HandshakeUntil(std::chrono::steady_clock::now() + std::chrono::minutes(1));
    }
    bool Exchange(TExchData& request, TExchData& answer, std::chrono::steady_clock::time_point far) {
        return link ? link->WriteAllUntil(&request, sizeof request, far) &&
                          link->ReadAllUntil(&answer, sizeof answer, far)
                    : Exactly(fd, &request, sizeof request, true) && Exactly(fd, &answer, sizeof answer, false);
    }
};

// One client's exchanges, a tenth more as warm-up; its round trips in microseconds. With a pace,
// each request leaves at its turn (or at once when the last answer came late) and its round trip
// is timed from when it left.
bool Exchanges(KeptConnection& connection, int count, std::chrono::microseconds pace,
               std::chrono::steady_clock::time_point firstTurn, std::vector<double>& us) {
    const auto far = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    TExchData request = StateRequest(), answer{};
    auto turn = firstTurn;
    for (int i = -count / 10; i < count; ++i) {
        if (pace.count() > 0) {
            std::this_thread::sleep_until(turn);
            turn += pace;
        }
        const auto start = std::chrono::steady_clock::now();
        if (!connection.Exchange(request, answer, far))
            return false;
        if (i >= 0)
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return true;
}

int Clients(int port, int count, int n, bool tls, std::chrono::microseconds pace) {
    zentrova::TlsClientContext context;
    std::vector<std::vector<double>> each(static_cast<size_t>(n));
    std::vector<int> ok(static_cast<size_t>(n), 0);
    std::vector<KeptConnection> connections(static_cast<size_t>(n));
    for (size_t i = 0; i < connections.size(); ++i)
        if (!connections[i].Open(port, tls, context)) {
            std::fputs("exchange_rtt: connection failed\n", stderr);
            return 1;
        }
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            const auto firstTurn = start + pace * i / n;
            ok[static_cast<size_t>(i)] =
                Exchanges(connections[static_cast<size_t>(i)], count, pace, firstTurn, each[static_cast<size_t>(i)]);
        });
    for (auto& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> all;
    for (size_t i = 0; i < each.size(); ++i) {
        if (!ok[i]) {
            std::fputs("exchange_rtt: exchange failed\n", stderr);
            return 1;
        }
        all.insert(all.end(), each[i].begin(), each[i].end());
    }
    std::sort(all.begin(), all.end());
    const double total = static_cast<double>(n) * (count + count / 10);
    std::printf("%.0f %.1f %.1f\n", total / seconds, all[std::min(all.size() - 1, all.size() * 99 / 100)],
                all[all.size() / 2]);
    return 0;
}

int Handshakes(int port, int seconds) {
    zentrova::TlsClientContext context;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int done = 0;
    while (std::chrono::steady_clock::now() < end) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(port);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            std::perror("exchange_rtt: connect");
            return 1;
        }
        {
            auto link = context.Open(fd, "127.0.0.1", port); // no session remembered: a full handshake
            if (!link->HandshakeUntil(end + std::chrono::seconds(10))) {
                std::fputs("exchange_rtt: handshake failed\n", stderr);
                return 1;
            }
        }
        close(fd);
        ++done;
    }
    std::printf("%.0f\n", done / static_cast<double>(seconds));
    return 0;
}

int Usage() {
    std::fputs("usage: exchange_rtt echo PORT | client PORT COUNT | clients PORT COUNT N [tls] [pace=US] | "
               "handshakes PORT SECONDS\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "clients") == 0 && std::atoi(argv[3]) > 0 && std::atoi(argv[4]) > 0) {
        bool tls = false;
        long pace = 0;
        for (int i = 5; i < argc; ++i) {
            if (std::strcmp(argv[i], "tls") == 0)
                tls = true;
            else if (std::strncmp(argv[i], "pace=", 5) == 0 && std::atol(argv[i] + 5) > 0)
                pace = std::atol(argv[i] + 5);
            else
                return Usage();
        }
        return Clients(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), tls,
                       std::chrono::microseconds(pace));
    }
    if (argc == 4 && std::strcmp(argv[1], "handshakes") == 0 && std::atoi(argv[3]) > 0)
        return Handshakes(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "echo") == 0)
        return Echo(std::atoi(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "client") == 0 && std::atoi(argv[3]) > 0)
        return Client(std::atoi(argv[2]), std::atoi(argv[3]));
    return Usage();
}

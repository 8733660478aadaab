// Round trips of request 2 (the UPS state) on one persistent connection, measured out of process:
//   exchange_rtt echo PORT           the floor: accepts and echoes 464-byte packets, one thread per
//                                    connection, until killed
//   exchange_rtt client PORT COUNT   COUNT timed exchanges after a warm-up; prints
//                                    "p50_us p99_us mean_us" of the round trips
// scripts/measure-exchange.sh runs the real agent on the simulator and this floor side by side.
#include "shared/Crc64.h"
#include "shared/ExchData.h"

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

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "echo") == 0)
        return Echo(std::atoi(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "client") == 0 && std::atoi(argv[3]) > 0)
        return Client(std::atoi(argv[2]), std::atoi(argv[3]));
    std::fputs("usage: exchange_rtt echo PORT | exchange_rtt client PORT COUNT\n", stderr);
    return 2;
}

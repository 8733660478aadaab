// zentrova-web: every configured UPS line as a web page, a JSON API and Prometheus metrics,
// read-only (see README).
#include "shared/ProgramFolder.h"
#include "web/WebConfig.h"
#include "web/WebGateway.h"
#include "web/WebServer.h"

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Usage() {
    std::fprintf(stderr, "usage: zentrova-web [--config Data/Tessbar.ini] [--listen ADDR[:PORT],...] "
                         "[--idle-timeout SECONDS]\n");
}

} // namespace

int main(int argc, char** argv) {
    std::string configPath = zentrova::DataPath("Tessbar.ini");
    std::string listen;
    zentrova::web::WebServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--config" || a == "--listen") && i + 1 < argc) {
            (a == "--config" ? configPath : listen) = argv[++i];
        } else if (a == "--idle-timeout" && i + 1 < argc) {
            options.idleTimeoutS = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--version") {
            std::printf("zentrova-web %s\n", ZENTROVA_VERSION);
            return 0;
        } else {
            Usage();
            return 2;
        }
    }
    std::string error;
    auto config = zentrova::web::ReadWebConfig(configPath, error);
    if (!config) {
        std::fprintf(stderr, "zentrova-web: %s.\n", error.c_str());
        return 1;
    }
    if (!listen.empty()) {
        auto parsed = zentrova::nut::ParseListen(listen, zentrova::web::kDefaultWebPort);
        if (!parsed) {
            std::fprintf(stderr, "zentrova-web: --listen %s is not a list of addresses.\n", listen.c_str());
            return 2;
        }
        config->listen = *parsed;
    }
    // Every idle browser holds a descriptor; the soft limit is often far below the hard one.
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    signal(SIGPIPE, SIG_IGN);
    // One poller thread per line and the HTTP threads would each get a malloc arena of their own;
    // they allocate little, and two arenas keep the resident size small beside many connections.
    mallopt(M_ARENA_MAX, 2);
    // The signals are taken by sigwait below, so the server's threads never see them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    zentrova::web::WebGateway gateway(config->lines);
    zentrova::web::WebServer server(gateway, *config, options);
    std::vector<std::string> notes;
    const bool started = server.Start(error, notes);
    for (const auto& n : notes)
        std::fprintf(stderr, "zentrova-web: %s.\n", n.c_str());
    if (!started) {
        std::fprintf(stderr, "zentrova-web: %s.\n", error.c_str());
        return 1;
    }
    gateway.Start();
    std::string ports;
    for (int p : server.Ports())
        ports += (ports.empty() ? "" : ", ") + std::to_string(p);
    std::fprintf(stderr, "zentrova-web: serving %zu UPS line(s) on port %s.\n", config->lines.size(), ports.c_str());
    int sig = 0;
    sigwait(&stop, &sig);
    server.Stop();
    gateway.Stop();
    return 0;
}

// zentrova-nutd: every configured UPS line for NUT clients, read-only (see README).
#include "nut/BridgeBackend.h"
#include "nut/NutConfig.h"
#include "nut/NutServer.h"
#include "shared/ProgramFolder.h"

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

zentrova::nut::NutServer* g_server = nullptr;

void OnSignal(int) {
    if (g_server)
        g_server->Stop();
}

void Usage() {
    std::fprintf(stderr, "usage: zentrova-nutd [--config Data/Tessbar.ini] [--listen ADDR[:PORT],...]\n");
}

} // namespace

int main(int argc, char** argv) {
    std::string configPath = zentrova::DataPath("Tessbar.ini");
    std::string listen;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--config" || a == "--listen") && i + 1 < argc) {
            (a == "--config" ? configPath : listen) = argv[++i];
        } else if (a == "--version") {
            std::printf("zentrova-nutd %s\n", ZENTROVA_VERSION);
            return 0;
        } else {
            Usage();
            return 2;
        }
    }
    std::string error;
    auto config = zentrova::nut::ReadNutConfig(configPath, error);
    if (!config) {
        std::fprintf(stderr, "zentrova-nutd: %s.\n", error.c_str());
        return 1;
    }
    if (!listen.empty()) {
        auto parsed = zentrova::nut::ParseListen(listen);
        if (!parsed) {
            std::fprintf(stderr, "zentrova-nutd: --listen %s is not a list of addresses.\n", listen.c_str());
            return 2;
        }
        config->listen = *parsed;
    }
    // Every idle NUT client holds a descriptor; the soft limit is often far below the hard one.
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    signal(SIGPIPE, SIG_IGN);

    zentrova::nut::BridgeBackend backend(*config);
    zentrova::nut::NutServer server(backend);
    if (!config->certificate.empty() && !config->key.empty()) {
        if (!server.EnableTls(config->certificate, config->key, error)) {
            std::fprintf(stderr, "zentrova-nutd: %s.\n", error.c_str());
            return 1;
        }
        backend.SetTlsConfigured(true);
    }
    if (!server.Listen(config->listen, error)) {
        std::fprintf(stderr, "zentrova-nutd: %s.\n", error.c_str());
        return 1;
    }
    g_server = &server;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    backend.StartPolling();
    std::fprintf(stderr, "zentrova-nutd: serving %zu UPS line(s) on port %d.\n", config->lines.size(),
                 server.BoundPort());
    server.Run();
    backend.StopPolling();
    return 0;
}

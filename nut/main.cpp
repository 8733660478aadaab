// zentrova-nutd: every configured UPS line for NUT clients, read-only (see README).
#include "nut/BridgeBackend.h"
#include "nut/NutConfig.h"
#include "nut/NutServer.h"
#include "shared/FrontEndStart.h"

#include <signal.h>

#include <string>

namespace {

// The server that OnSignal stops. It is set only after Listen succeeds and before the handlers are
// installed, so the handler never runs while it is null.
zentrova::nut::NutServer* g_server = nullptr;

void OnSignal(int) {
    if (g_server)
        g_server->Stop();
}

} // namespace

int main(int argc, char** argv) {
    zentrova::FrontEndStart start("zentrova-nutd", "Nut", zentrova::nut::kDefaultNutPort);
    int exitCode = 0;
    auto config = start.Prepare(argc, argv, exitCode);
    if (!config)
        return exitCode;

    zentrova::nut::BridgeBackend backend(*config);
    zentrova::nut::NutServer server(backend);
    std::string error;
    // TLS is enabled only when both a certificate and a key are configured; if they fail to load,
    // the program exits with kExitFailed before anything listens.
    if (!config->certificate.empty() && !config->key.empty()) {
        if (!server.EnableTls(config->certificate, config->key, error)) {
            start.Say(error);
            return zentrova::FrontEndStart::kExitFailed;
        }
        backend.SetTlsConfigured(true);
    }
    if (!server.Listen(config->listen, error)) {
        start.Say(error);
        return zentrova::FrontEndStart::kExitFailed;
    }
    g_server = &server;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    // Polling starts only after the server is bound, so a failed EnableTls or Listen leaves no
    // polling to stop.
    backend.StartPolling();
    start.SayServing(config->lines.size(), {server.BoundPort()});
    // Run blocks here; once it returns, polling stops and main exits with 0.
    server.Run();
    backend.StopPolling();
    return 0;
}

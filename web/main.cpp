// zentrova-web: every configured UPS line as a web page, a JSON API and Prometheus metrics,
// read-only (see README).
#include "shared/FrontEndStart.h"
#include "web/WebConfig.h"
#include "web/WebGateway.h"
#include "web/WebServer.h"

#include <malloc.h>
#include <signal.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    zentrova::web::WebServerOptions options;
    zentrova::FrontEndStart start("zentrova-web", "Web", zentrova::web::kDefaultWebPort,
                                  {{"--idle-timeout", "SECONDS", [&](const std::string& v) {
                                        options.idleTimeoutS =
                                            static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 10));
                                    }}});
    int exitCode = 0;
    auto config = start.Prepare(argc, argv, exitCode);
    if (!config)
        return exitCode;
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
    std::string error;
    std::vector<std::string> notes;
    const bool started = server.Start(error, notes);
    for (const auto& n : notes)
        start.Say(n);
    if (!started) {
        start.Say(error);
        return zentrova::FrontEndStart::kExitFailed;
    }
    gateway.Start();
    start.SayServing(config->lines.size(), server.Ports());
    int sig = 0;
    sigwait(&stop, &sig);
    server.Stop();
    gateway.Stop();
    return 0;
}

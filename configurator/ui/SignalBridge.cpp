/*
 * Turns SIGTERM and SIGINT into a Qt signal. The handler only sets an atomic flag and writes one
 * byte into a non-blocking pipe, and both are allowed inside a signal handler. A notifier on the
 * read end wakes the window thread, which empties the pipe and emits terminationRequested.
 */
#include "configurator/ui/SignalBridge.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace zentrova::tessbar {

std::atomic<bool> SignalBridge::terminating{false};

namespace {
int g_pipe[2] = {-1, -1};

void OnSignal(int) {
    SignalBridge::terminating = true;
    if (g_pipe[1] >= 0) {
        char c = 1;
        // Because the pipe is non-blocking, a full pipe makes write fail instead of blocking the
        // handler; the flag is still set.
        [[maybe_unused]] ssize_t n = write(g_pipe[1], &c, 1);
    }
}

void Install() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
} // namespace

void SignalBridge::InstallPlain() {
    Install();
}

SignalBridge::SignalBridge(QObject* parent) : QObject(parent) {
    // If the pipe cannot be made, no notifier exists; the handlers still set terminating.
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            char buf[16];
            // Emptying the pipe lets several signals produce one emission and keeps the notifier
            // from firing again.
            while (read(g_pipe[0], buf, sizeof buf) > 0) {
            }
            emit terminationRequested();
        });
    }
    Install();
}

SignalBridge::~SignalBridge() {
    // The defaults are restored before the pipe is closed, so no handler runs while its
    // descriptors go away.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    for (int& fd : g_pipe)
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
}

} // namespace zentrova::tessbar

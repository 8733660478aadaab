#pragma once
// SIGTERM and SIGINT as a Qt signal on the window thread (a self-pipe watched by a socket
// notifier), so a terminated utility still ends its search and starts the agent service again.
#include <QObject>
#include <QSocketNotifier>

#include <atomic>

namespace zentrova::tessbar {

class SignalBridge : public QObject {
    Q_OBJECT
public:
    explicit SignalBridge(QObject* parent = nullptr);
    ~SignalBridge() override;
    // Set from the handler as well, for loops that do not run the event loop.
    static std::atomic<bool> terminating;
    // Installs the handlers without a bridge (the headless scan).
    static void InstallPlain();

signals:
    void terminationRequested();

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace zentrova::tessbar

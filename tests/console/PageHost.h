#pragma once
// A host of one page outside the main window: a list of agents on 127.0.0.1 (slot n is the n-th
// port), real request and command lanes on connections of their own, a save dialog that answers a
// fixed path, and records of the status messages, the progress pane and the desktop calls.
#include "console/core/RequestWorker.h"
#include "console/core/UpsListTable.h"
#include "console/ui/ViewHost.h"

#include "tests/console/ScriptedDialogs.h"

#include <QList>
#include <QStringList>

#include <chrono>
#include <vector>

namespace zentrova::test {

class PageHost : public console::ViewHost {
public:
    explicit PageHost(const std::vector<int>& ports,
                      std::chrono::milliseconds readTimeout = std::chrono::milliseconds(1000));
    ~PageHost() override;

    int CurrentUps() const override { return current; }
    console::UpsSlots& Slots() override { return m_slots; }
    quint64 Generation() const override { return generation; }
    ExchangeClient& Client() override { return m_client; }
    void RunOnWorker(Job job, QObject* context) override { m_requests.Post(std::move(job), context); }
    bool Exchange(const console::SlotEndpoint& endpoint, int32_t command, int32_t size, void* payload,
                  std::string& error) override;
    void SendCommand(const console::SlotEndpoint& endpoint, TUpsCommand command, CommandDone done,
                     QObject* context) override;
    void StatusMessage(const QString& text) override { statusMessages << text; }
    bool Showing(const QWidget*) const override { return showing; }
    console::UserDialogs& Dialogs() override { return dialogs; }
    void AskSaveFileName(QWidget*, const QString&, const QString&, const QString&,
                         std::function<void(QString)> answer) override {
        answer(saveAs);
    }
    bool OpenWithDesktop(const QString& target) override {
        opened << target;
        return openWorks;
    }
    void Progress(int percent) override { progress << percent; }

    // The slot's UPS as a poll with data leaves it (the state the fake agent answers).
    void SetReady(int slot, bool ready = true);
    // The list read again: the same agents in a new generation, as after an edit of the list.
    void Rebuild();

    int current = 1;
    quint64 generation = 1;
    bool showing = true;
    ScriptedDialogs dialogs{true};
    QString saveAs;
    QStringList opened;
    bool openWorks = false;
    QList<int> progress;
    QStringList statusMessages;

private:
    console::UpsListTable m_table;
    console::UpsSlots m_slots;
    ExchangeClient m_client, m_commandClient;
    console::RequestWorker m_requests, m_commands{"commands"};
};

} // namespace zentrova::test

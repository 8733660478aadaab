/*
 * Implements the ViewHost helpers over the slots and the generation, and PartsViewHost, which
 * forwards each call to the window's pieces. Jobs run on the requests worker. Commands run on the
 * commands worker with their own client, so they never queue behind a transfer. Both paths refuse
 * work once the closing flag is set.
 */
#include "console/ui/ViewHost.h"

#include "console/core/ListEditRules.h"
#include "console/core/RequestWorker.h"

#include "shared/ExchangePayloads.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace zentrova::console {

std::optional<SlotEndpoint> ViewHost::Endpoint(int slot) {
    return Slots().Slot(slot) ? std::optional(Slots().EndpointOf(slot)) : std::nullopt;
}

RequestTicket ViewHost::Ticket(int slot) {
    // A slot that does not exist still gets a ticket, with a default endpoint.
    return RequestTicket{slot, Endpoint(slot).value_or(SlotEndpoint{}), Generation()};
}

TUPSData* ViewHost::SlotOf(const RequestTicket& ticket) {
    // Returns the slot's data only while the ticket's SameUps holds for the current slots and
    // generation; otherwise it returns null.
    return ticket.SameUps(Slots(), Generation()) ? Slots().Slot(ticket.Slot) : nullptr;
}

void PartsViewHost::RunOnWorker(Job job, QObject* context) {
    m_parts.requests->Post(std::move(job), context);
}

bool PartsViewHost::Exchange(const SlotEndpoint& endpoint, int32_t command, int32_t size, void* payload,
                             std::string& error) {
    if (m_parts.closing && *m_parts.closing) {
        error = "консоль закрывается";
        return false;
    }
    return m_parts.client->SrvExchange(endpoint.Ip, endpoint.IpPort, endpoint.AcPass, error, command, size, payload);
}

void PartsViewHost::SendCommand(const SlotEndpoint& endpoint, TUpsCommand command, CommandDone done, QObject* context) {
    ExchangeClient* client = m_parts.commandClient;
    const std::atomic<bool>* closing = m_parts.closing;
    m_parts.commands->Post(
        [client, closing, endpoint, command, done = std::move(done)]() mutable -> Continuation {
            std::string error;
            bool ok = false;
            // The checks happen on the worker when the job runs, so a command queued before
            // closing is still refused.
            if (closing && *closing)
                error = "консоль закрывается";
            else if (auto problem = EndpointProblem(endpoint))
                error = *problem;
            else
                ok = client->SrvExchange(endpoint.Ip, endpoint.IpPort, endpoint.AcPass, error, kCmdExecuteCommand,
                                         sizeof command, &command);
            // The job's result travels in the continuation, which the worker runs on context's
            // thread; that is where done is called.
            return [done = std::move(done), ok, command, error] { done(ok, command, error); };
        },
        context);
}

void PartsViewHost::AskSaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                                    const QString& suffix, std::function<void(QString)> answer) {
    auto* dialog = new QFileDialog(parent, caption, QString(), filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(suffix);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // finished fires on accept and on cancel alike, so answer is called once. A cancel or an empty
    // selection gives an empty text.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        QStringList files = dialog->selectedFiles();
        answer(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    dialog->open();
}

bool PartsViewHost::OpenWithDesktop(const QString& pathOrUrl) {
    if (m_parts.open)
        return m_parts.open(pathOrUrl);
    // A text starting with '/' is a local path; anything else is parsed as a URL. For example,
    // "/doc/a.html#part" becomes a file URL for "/doc/a.html" with the fragment "part".
    // fromLocalFile alone would keep '#' as part of the name.
    QUrl url = pathOrUrl.startsWith('/') ? QUrl::fromLocalFile(pathOrUrl) : QUrl(pathOrUrl);
    if (pathOrUrl.startsWith('/') && pathOrUrl.contains('#')) {
        url = QUrl::fromLocalFile(pathOrUrl.section('#', 0, 0));
        url.setFragment(pathOrUrl.section('#', 1));
    }
    return QDesktopServices::openUrl(url);
}

} // namespace zentrova::console

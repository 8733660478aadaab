/*
 * Shows one UPS's agent log as a list of rows, each with a drawn level icon, and lets the user
 * save or clear it. Load fetches the rows line by line on a worker through the host's exchange
 * client. A ViewTransfer ticket ties each fetch to this view, so a continuation whose Finish
 * returns false is dropped; the transfer also gets a callback that enables or disables both
 * buttons. SaveToFile writes a snapshot of the shown rows as text after the host asks for a file
 * name. ClearLog confirms, sends the clear command, then reloads if the same UPS is still current.
 * Worker results come back as continuations that first check a QPointer, so a destroyed view
 * ignores them.
 */
#include "console/ui/LogView.h"

#include "console/core/HistoryFiles.h"
#include "console/core/MonopolyBracket.h"
#include "console/ui/UserDialogs.h"
#include "console/ui/ViewHost.h"

#include "shared/ExchangePayloads.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentrova::console {

// Each level is drawn once into a 16x16 pixmap and kept in a function-local static cache.
// Out-of-range levels are clamped, so 7 gives the test icon (index 3) and -1 the information icon.
QIcon LogView::LevelIcon(int icon) {
    static const QColor kColours[] = {QColor(40, 110, 210), QColor(230, 160, 0), QColor(210, 30, 30),
                                      QColor(120, 120, 120)};
    static const char* kMarks[] = {"i", "!", "×", "T"};
    static QIcon cache[4];
    icon = std::clamp(icon, 0, 3);
    // A default QIcon is null, so the first request for a level draws it and later requests reuse
    // the cached copy.
    if (cache[icon].isNull()) {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(kColours[icon]);
        p.setPen(Qt::NoPen);
        // The circle is inset by one pixel on each side, so its antialiased edge stays inside the
        // 16-pixel square.
        p.drawEllipse(1, 1, 14, 14);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(11);
        p.setFont(f);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromUtf8(kMarks[icon]));
        cache[icon] = QIcon(pixmap);
    }
    return cache[icon];
}

LogView::LogView(ViewHost* host, QWidget* parent)
    : QWidget(parent), m_host(host), m_transfer(host, this, [this](bool enabled) { SetButtonsEnabled(enabled); }) {
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName("logList");
    m_list->setAccessibleName("Журнал");
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setUniformItemSizes(true);
    layout->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    m_saveButton = new QPushButton("Сохранить в &файл", this);
    m_saveButton->setObjectName("saveLogButton");
    m_clearButton = new QPushButton("&Очистить", this);
    m_clearButton->setObjectName("clearLogButton");
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_clearButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(m_saveButton, &QPushButton::clicked, this, &LogView::SaveToFile);
    connect(m_clearButton, &QPushButton::clicked, this, &LogView::ClearLog);
    // Every action returns early without a host, so the buttons start disabled in that case.
    SetButtonsEnabled(m_host != nullptr);
}

LogView::~LogView() = default;

void LogView::SetButtonsEnabled(bool enabled) {
    m_saveButton->setEnabled(enabled);
    m_clearButton->setEnabled(enabled);
}

void LogView::Cancel() {
    m_transfer.Cancel();
}

// The slot and endpoint are read before the earlier request is cancelled. The list is emptied even
// when no new request follows.
void LogView::Load() {
    if (!m_host)
        return;
    const int slot = m_host->CurrentUps();
    std::optional<SlotEndpoint> endpoint = m_host->Endpoint(slot);
    Cancel();
    // The list belongs to one UPS: it is emptied at once, never left showing another's rows.
    Show(slot, {});
    // With slot 0 or less, or no endpoint, the list stays empty and nothing is sent.
    if (slot <= 0 || !endpoint)
        return;
    // The ticket carries the cancel flag and progress that LogFetch::Run polls, plus what Finish
    // later checks.
    const RequestTicket ticket = m_transfer.Begin(slot);
    ExchangeClient* client = &m_host->Client();
    QPointer<LogView> self(this);
    m_host->RunOnWorker(
        [=, ep = *endpoint]() -> ViewHost::Continuation {
            LogFetchResult result;
            // If the request was cancelled before the worker ran, no exchange happens and the
            // continuation carries empty rows.
            if (!ticket.Cancelled()) {
                // The bracket lives for the whole fetch, so it spans every line exchange. It ends
                // before the continuation is built.
                MonopolyBracket bracket(*client);
                // Run calls the lambda once per line. Each call sends kCmdGetLogLine with a
                // TUpsLogLine-sized buffer for the answer, and only the exchange's success is
                // returned, not its reason text.
                result = LogFetch::Run(
                    [&](TUpsLogLine& line) {
                        std::string why;
                        return client->SrvExchange(ep.Ip, ep.IpPort, ep.AcPass, why, kCmdGetLogLine, sizeof line,
                                                   &line);
                    },
                    ticket.Cancel.get(), ticket.Progress);
            }
            // mutable lets the captured rows be moved again into Show instead of copied.
            return [self, ticket, slot, rows = std::move(result.Rows)]() mutable {
                if (!self || !self->m_transfer.Finish(ticket))
                    return;
                self->Show(slot, std::move(rows));
                // The count reported is the number of rows actually shown.
                emit self->loaded(slot, static_cast<int>(self->m_rows.size()));
            };
        },
        this);
}

// Updates are off during the refill, so the list repaints once rather than once per row. The new
// items are parented to m_list, which owns them.
void LogView::Show(int slot, std::vector<LogRow> rows) {
    m_loadedSlot = slot;
    m_rows = std::move(rows);
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    for (const LogRow& row : m_rows)
        new QListWidgetItem(LevelIcon(row.Icon), QString::fromStdString(row.Text), m_list);
    m_list->setUpdatesEnabled(true);
}

void LogView::SaveToFile() {
    if (!m_host)
        return;
    // The rows are copied at click time, so the file holds what was shown even if a load replaces
    // m_rows while the name dialog is open.
    std::vector<LogRow> rows = m_rows;
    m_host->AskSaveFileName(this, "Сохранить в файл", "Текстовые файлы (*.txt)", "txt",
                            [this, self = QPointer<LogView>(this), rows = std::move(rows)](QString chosen) {
                                // An empty name means the dialog was dismissed.
                                if (!self || chosen.isEmpty())
                                    return;
                                std::string path = chosen.toStdString();
                                m_host->RunOnWorker(
                                    [self, rows, path, chosen]() -> ViewHost::Continuation {
                                        std::string error;
                                        bool ok = HistoryFiles::WriteWhole(path, HistoryFiles::LogText(rows), error);
                                        return [self, ok, error, chosen] {
                                            if (!self)
                                                return;
                                            if (!ok)
                                                self->m_host->Dialogs().Message(self, "Сохранить в файл",
                                                                                QString::fromStdString(error));
                                            // fileDone is emitted on success and failure alike; on
                                            // failure it comes after the error message.
                                            emit self->fileDone(ok, chosen);
                                        };
                                    },
                                    this);
                            });
}

void LogView::ClearLog() {
    if (!m_host)
        return;
    const int slot = m_host->CurrentUps();
    std::optional<SlotEndpoint> endpoint = m_host->Endpoint(slot);
    if (slot <= 0 || !endpoint)
        return;
    // The generation is captured before the confirmation; if it differs when the answer arrives,
    // nothing is sent.
    const quint64 generation = m_host->Generation();
    m_host->Dialogs().Confirm(
        this, "Очистить журнал",
        "Удалить весь журнал событий агента этого ИБП? Записи о сбоях питания будут потеряны безвозвратно.",
        [this, self = QPointer<LogView>(this), slot, ep = *endpoint, generation](bool yes) {
            if (!self || !yes || m_host->Generation() != generation)
                return;
            ExchangeClient* client = &m_host->Client();
            m_host->RunOnWorker(
                [self, client, ep, slot]() -> ViewHost::Continuation {
                    std::string why;
                    // The clear command carries a zero-size payload, so the zeroed line only
                    // supplies a buffer.
                    TUpsLogLine none{};
                    bool ok = client->SrvExchange(ep.Ip, ep.IpPort, ep.AcPass, why, kCmdClearLog, 0, &none);
                    return [self, ok, why, slot] {
                        if (!self)
                            return;
                        if (!ok)
                            self->m_host->Dialogs().Message(
                                self, "Очистить журнал",
                                "Журнал не очищен: " +
                                    QString::fromStdString(why.empty() ? "нет ответа агента." : why));
                        emit self->cleared(ok);
                        // The view reloads only if the same UPS is still current, so the list
                        // shows the emptied log. Otherwise the view is left untouched.
                        if (self->m_host->CurrentUps() == slot)
                            self->Load();
                    };
                },
                this);
        });
}

} // namespace zentrova::console

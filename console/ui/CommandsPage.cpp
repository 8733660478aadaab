/*
 * Builds a button per CommandButtons entry in a two-column ColumnsBox, with a read-only
 * description box below. An event filter on each button reads its "code" property on hover or
 * focus and fills the description. Click routes a code: factory reset and battery health
 * adaptation ask first, the battery date opens a dialog, every other code goes straight out. All
 * paths end in sendRequested, which is connected to Send; Send pins the current UPS in a ticket,
 * reports in the status bar, sends, and for the battery date stores the new date on the slot a
 * second after the agent answers.
 */
#include "console/ui/CommandsPage.h"

#include "console/core/UpsCommands.h"
#include "console/ui/BatteryDateDialog.h"
#include "console/ui/ColumnsBox.h"
#include "console/ui/UserDialogs.h"
#include "console/ui/ViewHost.h"

#include <QEvent>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zentrova::console {

CommandsPage::CommandsPage(ViewHost* host, QWidget* parent)
    : QWidget(parent), m_host(host), m_dialogs(host->Dialogs()) {
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox("Команды ИБП", this);
    // Two columns of buttons where the panel has room for the longest captions, one where it has not.
    auto* boxLayout = new QVBoxLayout(box);
    m_columns = new ColumnsBox(2, ColumnsBox::Order::ByColumns, box);
    m_columns->setObjectName("commandButtons");
    boxLayout->addWidget(m_columns);
    for (const CommandButton& b : CommandButtons()) {
        auto* button = new QPushButton(b.Caption, box);
        button->setObjectName(b.Name);
        // The "code" property is what the event filter reads to know which command a button stands
        // for.
        button->setProperty("code", b.Code);
        button->installEventFilter(this);
        // The code is copied into the lambda, so each button keeps its own value.
        int code = b.Code;
        connect(button, &QPushButton::clicked, this, [this, code] { Click(code); });
        m_columns->Add(button);
        // Buttons are keyed by code; a repeated code would leave only the last button findable
        // through Button.
        m_buttons[b.Code] = button;
    }
    layout->addWidget(box);
    auto* descriptionBox = new QGroupBox("Описание", this);
    auto* descriptionLayout = new QVBoxLayout(descriptionBox);
    m_description = new QPlainTextEdit(descriptionBox);
    m_description->setObjectName("descriptionMemo");
    m_description->setAccessibleName("Описание");
    m_description->setReadOnly(true);
    m_description->setStyleSheet("QPlainTextEdit { background: #ffffe1; color: black; }");
    for (const std::string& line : InitialDescription())
        m_description->appendPlainText(QString::fromStdString(line));
    descriptionLayout->addWidget(m_description);
    // Stretch 1: the description box takes the spare height, the command box keeps its own.
    layout->addWidget(descriptionBox, 1);
    // Requests go through the signal, so anything else connected to sendRequested sees each one as
    // well.
    connect(this, &CommandsPage::sendRequested, this, &CommandsPage::Send);
}

QPushButton* CommandsPage::Button(int code) const {
    auto it = m_buttons.find(code);
    return it == m_buttons.end() ? nullptr : it->second;
}

bool CommandsPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::FocusIn) {
        // Keyboard focus explains the button too, for those who do not use a mouse.
        QVariant code = watched->property("code");
        if (code.isValid())
            ShowDescription(code.toInt());
    }
    // The base result is returned, so hover and focus still reach the button.
    return QWidget::eventFilter(watched, event);
}

// Clears first and then writes every line of the entry with that code; an unknown code leaves the
// box empty.
void CommandsPage::ShowDescription(int code) {
    m_description->clear();
    for (const CommandButton& b : CommandButtons())
        if (b.Code == code)
            for (const char* line : b.Description)
                m_description->appendPlainText(QString::fromUtf8(line));
}

void CommandsPage::Click(int code) {
    switch (code) {
    case kCmdFactoryReset:
        m_dialogs.Ask(this, "Сброс на заводские настройки",
                      "ОСТОРОЖНО! Данная функция может расстроить ваш ИБП. Выполняйте сброс настроек только четко "
                      "понимая, что вы делаете. Продолжить?",
                      UserDialogs::Icon::Warning, [this](bool yes) {
                          // Sent only on a yes; a no sends nothing.
                          if (yes)
                              emit sendRequested(kCmdFactoryReset, {});
                      });
        return;
    case kCmdAdaptBatteryHealth:
        m_dialogs.Ask(this, "Zentrova",
                      "Процесс займет несколько минут, в течение которых агент Zentrova не будет отвечать на команды "
                      "пользователя. Продолжить?",
                      UserDialogs::Icon::Question, [this](bool yes) {
                          if (yes)
                              emit sendRequested(kCmdAdaptBatteryHealth, {});
                      });
        return;
    case kCmdSetBatteryDate: {
        // No slot for the current UPS opens the dialog with an empty stored date.
        const TUPSData* s = m_host->Slots().Slot(m_host->CurrentUps());
        auto* dialog =
            new BatteryDateDialog(s ? QString::fromStdString(s->UpsState.BatChDate.Load()) : QString(), this);
        // The dialog frees itself once closed; open() shows it window-modal without blocking here.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &BatteryDateDialog::dateChosen, this,
                [this](const QString& wire) { emit sendRequested(kCmdSetBatteryDate, wire); });
        dialog->open();
        return;
    }
    default:
        emit sendRequested(code, {});
    }
}

void CommandsPage::Send(int code, const QString& sParam) {
    // Slot numbers below 1 mean no UPS is chosen; nothing is sent.
    if (m_host->CurrentUps() < 1)
        return;
    // The ticket pins the UPS of this moment; the answer is handled against it, so choosing
    // another UPS meanwhile does not redirect the result.
    const RequestTicket ticket = m_host->Ticket(m_host->CurrentUps());
    TUpsCommand command = MakeCommand(code, NewCmdId());
    command.sParam.Store(sParam.toStdString());
    // The agent's address as the report shows it: the IP, a colon and the port number.
    const std::string agent = ticket.Endpoint.Ip + ":" + std::to_string(ticket.Endpoint.IpPort);
    // The operator sees at once that the command left, then what the agent answered.
    m_host->StatusMessage(QString::fromStdString(OneShotReport(code, agent, false, false, "")));
    // The page as context object: the answer handler is dropped if the page is destroyed first.
    m_host->SendCommand(
        ticket.Endpoint, command,
        [this, ticket, code, sParam, agent](bool ok, const TUpsCommand& answer, const std::string& error) {
            m_host->StatusMessage(
                QString::fromStdString(OneShotReport(code, agent, ok, ok && answer.CmdExecuted, ok ? "" : error)));
            if (!ok)
                return;
            // Only the battery date has more to do, and only while the ticket's slot can still be
            // found.
            if (code != kCmdSetBatteryDate || !m_host->SlotOf(ticket))
                return;
            if (ticket.Slot == m_host->CurrentUps())
                emit batteryDateShown("Обновление даты...");
            // The agent needs a moment to pass the date to the UPS; a timer, not a sleep.
            QTimer::singleShot(1000, this, [this, ticket, sParam] {
                // Looked up again after the delay, since the slot may be gone by then.
                TUPSData* slot = m_host->SlotOf(ticket);
                if (!slot)
                    return;
                // Keeps at most the first eight characters, the length of a date such as
                // "05/21/19".
                std::string date = sParam.toStdString().substr(0, 8);
                slot->UpsState.BatChDate.Store(date);
                if (ticket.Slot == m_host->CurrentUps())
                    emit batteryDateShown(QString::fromStdString("Дата замены батарей: " + date));
            });
        },
        this);
}

} // namespace zentrova::console

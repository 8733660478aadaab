#include "console/ui/CommandsPage.h"

#include "console/core/UpsCommands.h"
#include "console/ui/BatteryDateDialog.h"
#include "console/ui/UserDialogs.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentrova::console {

CommandsPage::CommandsPage(UserDialogs& dialogs, std::function<QString()> batteryDate, QWidget* parent)
    : QWidget(parent), m_dialogs(dialogs), m_batteryDate(std::move(batteryDate)) {
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox("Команды ИБП", this);
    auto* grid = new QGridLayout(box);
    int i = 0;
    for (const CommandButton& b : CommandButtons()) {
        auto* button = new QPushButton(b.Caption, box);
        button->setObjectName(b.Name);
        button->setProperty("code", b.Code);
        button->installEventFilter(this);
        int code = b.Code;
        connect(button, &QPushButton::clicked, this, [this, code] { Click(code); });
        grid->addWidget(button, i % 6, i / 6);
        m_buttons[b.Code] = button;
        ++i;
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
    layout->addWidget(descriptionBox, 1);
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
    return QWidget::eventFilter(watched, event);
}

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
        auto* dialog = new BatteryDateDialog(m_batteryDate(), this);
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

} // namespace zentrova::console

/*
 * Builds the mail-notification settings page from field keys. Each control is stored in m_controls
 * under its key, with a one-line caption in m_captions, and takes its limits from
 * FindMessageField. Fill and Values convert between a message's field values and the controls:
 * check boxes as "1"/"0", spin boxes as integers and line edits as text. Loading and saving go
 * through m_record, built with MailRecordKind. Apply saves, test saves and then sends the
 * test-message command, and cancel reloads. Each check-box toggle reruns ApplyEnablingRules, and
 * SetLoaded greys the body and the apply and test buttons.
 */
#include "console/ui/MailPage.h"

#include "console/core/UpsCommands.h"
#include "console/ui/UserDialogs.h"
#include "console/ui/ViewHost.h"

#include "shared/UpsMessageFields.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zentrova::console {

MailPage::MailPage(ViewHost* host, QWidget* parent)
    : QWidget(parent), m_host(host), m_record(host, this, MailRecordKind()) {
    auto* layout = new QVBoxLayout(this);
    m_body = new QWidget(this);
    auto* grid = new QGridLayout(m_body);
    // Each helper takes the row counter of its grid by reference and advances it, so controls
    // stack one per row in call order.
    int row = 0;
    // FindMessageField is dereferenced unchecked, so every key passed here must name a known
    // message field.
    auto edit = [&](const char* key, const char* caption, QGridLayout* g, int& r) {
        auto* e = new QLineEdit(m_body);
        e->setObjectName(key);
        const UpsMessageField* f = FindMessageField(key);
        // Longer texts are let in and refused with the field's name on saving, never cut silently.
        e->setMaxLength(f->maxValue * 4);
        auto* label = new QLabel(caption, m_body);
        label->setBuddy(e);
        // simplified() folds the caption's line breaks into single spaces. A two-line caption
        // becomes one line for screen readers and for saving errors that name the field.
        e->setAccessibleName(QString(caption).simplified());
        g->addWidget(label, r, 0);
        g->addWidget(e, r++, 1);
        m_controls[key] = e;
        m_captions[key] = QString(caption).simplified();
        return e;
    };
    // Check-box captions are stored as given. Every toggle reruns the enabling rules so dependent
    // fields follow at once.
    auto check = [&](const char* key, const char* caption, QGridLayout* g, int& r) {
        auto* c = new QCheckBox(caption, m_body);
        c->setObjectName(key);
        connect(c, &QCheckBox::toggled, this, [this] { ApplyEnablingRules(); });
        g->addWidget(c, r++, 0, 1, 2);
        m_controls[key] = c;
        m_captions[key] = caption;
        return c;
    };
    // The spin box's range is the field's own minimum and maximum. The optional unit text sits to
    // its right, and a stretch keeps the box narrow.
    auto number = [&](const char* key, const char* caption, const char* after, QGridLayout* g, int& r) {
        auto* s = new QSpinBox(m_body);
        s->setObjectName(key);
        const UpsMessageField* f = FindMessageField(key);
        s->setRange(f->minValue, f->maxValue);
        auto* label = new QLabel(caption, m_body);
        label->setBuddy(s);
        s->setAccessibleName(QString(caption).simplified());
        auto* h = new QHBoxLayout;
        h->addWidget(s);
        if (after)
            h->addWidget(new QLabel(after, m_body));
        h->addStretch();
        g->addWidget(label, r, 0);
        g->addLayout(h, r++, 1);
        m_controls[key] = s;
        m_captions[key] = QString(caption).simplified();
    };
    edit("MessageToEdit", "Оправлять сообщения по адресу:\n(учетная запись Sendaro)", grid, row);
    check("CheckBoxSendInformMes", "Информационные события", grid, row);
    check("CheckBoxSendWarnMes", "Важные события", grid, row);
    check("CheckBoxSendCriticalMes", "Критические события", grid, row);
    number("MaxMessagePerHour", "При большом количестве событий, \nотправлять  не более:\n(0 - неограничено)", "в час",
           grid, row);

    // The service box is built by hand because its text sits in separate labels. It is still
    // registered under its key, so Fill, Values and the rules include it.
    auto* service = new QGroupBox(m_body);
    auto* serviceLayout = new QVBoxLayout(service);
    auto* useService = new QCheckBox("Использовать сервис", service);
    useService->setObjectName("UseInternalMailService");
    connect(useService, &QCheckBox::toggled, this, [this] { ApplyEnablingRules(); });
    m_controls["UseInternalMailService"] = useService;
    m_captions["UseInternalMailService"] = "Использовать сервис";
    serviceLayout->addWidget(useService);
    auto* serviceText = new QLabel("Sendaro  для отправки сообщений на Email, Telegram, VK.", service);
    serviceText->setWordWrap(true);
    serviceLayout->addWidget(serviceText);
    m_accountLink = new QLabel(service);
    m_accountLink->setObjectName("accountLink");
    // The service's texts wrap rather than widen the page past a narrow panel.
    m_accountLink->setWordWrap(true);
    m_aboutLink = new QLabel(service);
    m_aboutLink->setObjectName("aboutServiceLink");
    serviceLayout->addWidget(m_accountLink);
    serviceLayout->addWidget(m_aboutLink);
    grid->addWidget(service, row++, 0, 1, 2);

    auto* smtp = new QGroupBox("Настройка внешнего SMTP сервера:", m_body);
    smtp->setObjectName("smtpGroup");
    auto* smtpGrid = new QGridLayout(smtp);
    int srow = 0;
    edit("SMTPServerEdit", "SMTP сервер:", smtpGrid, srow);
    check("TlsConnect", "Безопасное подключение TLS/SSL", smtpGrid, srow);
    number("IpPortSMTPMail", "Порт:", nullptr, smtpGrid, srow);
    edit("MessageFromEdit", "Имя отправ.:", smtpGrid, srow);
    edit("MessageEmailEdit", "Email отправ.:", smtpGrid, srow);
    check("AutorezCheckBox", "Требуется проверка подлинности", smtpGrid, srow);
    edit("EmailUserNameEdit", "Имя пользователя:", smtpGrid, srow);
    // Only the password edit echoes as dots; its value still goes through Values as plain text.
    edit("EmailPasswordEdit", "Пароль:", smtpGrid, srow)->setEchoMode(QLineEdit::Password);
    grid->addWidget(smtp, row++, 0, 1, 2);

    auto* place = new QGroupBox("Месторасположение ИБП", m_body);
    auto* placeGrid = new QGridLayout(place);
    int prow = 0;
    // The generic "Текст:" label is overridden, so saving errors and screen readers name the group
    // instead.
    edit("AddMessageTextMemo", "Текст:", placeGrid, prow);
    m_captions["AddMessageTextMemo"] = "Месторасположение ИБП";
    m_controls["AddMessageTextMemo"]->setAccessibleName("Месторасположение ИБП");
    grid->addWidget(place, row++, 0, 1, 2);
    // The stretch row below the last group keeps the controls packed at the top when the page is
    // taller than its content.
    grid->setRowStretch(row, 1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(m_body);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    auto* test = new QPushButton("Тестовое сообщение", this);
    test->setObjectName("EmailSendTestBtn");
    buttons->addWidget(test);
    buttons->addStretch();
    auto* apply = new QPushButton("&Применить", this);
    apply->setObjectName("SaveSettingBtn2");
    auto* cancel = new QPushButton("&Отмена", this);
    cancel->setObjectName("CancelSaveSettingBtn2");
    buttons->addWidget(apply);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(apply, &QPushButton::clicked, this, &MailPage::applyClicked);
    connect(cancel, &QPushButton::clicked, this, &MailPage::cancelClicked);
    connect(test, &QPushButton::clicked, this, &MailPage::testClicked);
    // F1 within a group opens that group's part of the help page.
    smtp->setProperty("helpContext", 1810);
    service->setProperty("helpContext", 1820);
    m_controls["MessageToEdit"]->setProperty("helpContext", 1820);
    for (const char* key :
         {"CheckBoxSendInformMes", "CheckBoxSendWarnMes", "CheckBoxSendCriticalMes", "MaxMessagePerHour"})
        m_controls[key]->setProperty("helpContext", 1830);
    for (QPushButton* b : {apply, cancel})
        b->setProperty("helpContext", 6600);
    // The buttons only emit the page's public signals, and the page connects to those signals
    // itself, so outside listeners see the same clicks it acts on.
    connect(this, &MailPage::applyClicked, this, [this] { Save(false); });
    connect(this, &MailPage::testClicked, this, [this] { Save(true); });
    // Cancel reloads the record, discarding any unsaved edits.
    connect(this, &MailPage::cancelClicked, this, &MailPage::Load);
    // Reset runs after every control exists, because Fill and the rules look controls up by key.
    // SetLoaded(false) then keeps everything disabled until a record arrives.
    SetServiceBase({});
    Reset();
    SetLoaded(false);
}

void MailPage::Load() {
    m_record.Load();
}

// The plain apply saves only. The test path hands m_record.Save a callback that sends the test
// command to the ticket's endpoint; nothing is shown when the send fails.
void MailPage::Save(bool thenTest) {
    if (!thenTest) {
        m_record.Save();
        return;
    }
    m_record.Save([this](const RequestTicket& ticket) {
        m_host->SendCommand(
            ticket.Endpoint, MakeCommand(kCmdTestMessage, NewCmdId()),
            [this](bool sent, const TUpsCommand&, const std::string&) {
                if (sent)
                    m_host->Dialogs().Message(this, "Zentrova", "Попытка отправить тестовое сообщение выполнена.");
            },
            this);
    });
}

// With no base, both texts are plain and external opening is off. With base B, the links point to
// B/account and B/about, HTML-escaped for the attribute.
void MailPage::SetServiceBase(const QString& base) {
    QString account = "Для управления сообщениями откройте меню Настройки в ";
    if (base.isEmpty()) {
        m_accountLink->setText(account + "личном кабинете");
        m_aboutLink->setText("О сервисе уведомлений Sendaro");
        m_accountLink->setOpenExternalLinks(false);
        m_aboutLink->setOpenExternalLinks(false);
        return;
    }
    m_accountLink->setText(account + "<a href=\"" + (base + "/account").toHtmlEscaped() + "\">личном кабинете</a>");
    m_aboutLink->setText("<a href=\"" + (base + "/about").toHtmlEscaped() + "\">О сервисе уведомлений Sendaro</a>");
    m_accountLink->setOpenExternalLinks(true);
    m_aboutLink->setOpenExternalLinks(true);
}

QWidget* MailPage::Control(const std::string& key) const {
    auto it = m_controls.find(key);
    return it == m_controls.end() ? nullptr : it->second;
}

QString MailPage::Caption(const std::string& key) const {
    auto it = m_captions.find(key);
    // An unknown key falls back to the key itself as its caption.
    return it == m_captions.end() ? QString::fromStdString(key) : it->second;
}

void MailPage::Fill(const TUpsMessage& m) {
    FieldValues v = MessageValues(m);
    for (const auto& [key, widget] : m_controls) {
        // A key missing from the values maps to an empty string, which leaves a box unticked, a
        // spin box at 0 and an edit empty.
        QString value = QString::fromStdString(v[key]);
        if (auto* box = qobject_cast<QCheckBox*>(widget))
            box->setChecked(value == "1");
        else if (auto* spin = qobject_cast<QSpinBox*>(widget))
            spin->setValue(value.toInt());
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->setText(value);
    }
    // Toggles during the loop may have applied rules to half-filled values, and unchanged boxes
    // fire nothing, so the rules run once more on the final state.
    ApplyEnablingRules();
}

// Everything starts zeroed except SMTP port 25 and the service box, which is ticked.
void MailPage::Reset() {
    TUpsMessage m{};
    m.IpPortSMTPMail = 25;
    m.UseInternalMailServiceCheckBox = true;
    Fill(m);
}

FieldValues MailPage::Values() const {
    FieldValues v;
    for (const auto& [key, widget] : m_controls) {
        if (auto* box = qobject_cast<QCheckBox*>(widget))
            v[key] = box->isChecked() ? "1" : "0";
        else if (auto* spin = qobject_cast<QSpinBox*>(widget))
            v[key] = std::to_string(spin->value());
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            v[key] = edit->text().toStdString();
    }
    return v;
}

void MailPage::SetLoaded(bool loaded) {
    m_loaded = loaded;
    m_body->setEnabled(loaded);
    // Buttons are found by object name. Cancel is not in the list, so it stays enabled while
    // nothing is loaded.
    for (const char* name : {"EmailSendTestBtn", "SaveSettingBtn2"})
        if (auto* b = findChild<QPushButton*>(name))
            b->setEnabled(loaded);
}

void MailPage::ApplyEnablingRules() {
    // Keys in the rule results that have no control on this page are skipped.
    FieldValues v = Values();
    // The rules run in table order: an unticked service box enables the user name and password
    // whatever the authentication box says, as the old editor did.
    for (const auto& [key, enabled] : EnabledControls(MessageEnablingRules(), v))
        if (QWidget* w = Control(key))
            w->setEnabled(enabled);
    // The whole SMTP group is disabled while the service box is ticked. A disabled group disables
    // its children whatever the per-control rules set.
    if (auto* smtp = findChild<QGroupBox*>("smtpGroup"))
        smtp->setEnabled(v["UseInternalMailService"] != "1");
}

} // namespace zentrova::console

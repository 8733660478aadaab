/*
 * Ties the mail settings record to the configuration file, the client exchange packets and the
 * outgoing notifications. A logged message passes the gate under m_mutex. It is then routed and
 * filtered on the calling thread with a snapshot of the settings, and queued as a job that builds
 * texts and sends on the sender thread. Settings writes go to the file first and reach memory only
 * if the file write succeeds.
 */
#include "agent/notify/Notifier.h"

#include "agent/notify/HttpNotifySender.h"
#include "agent/notify/MailSettingsStore.h"
#include "shared/ConfigCheck.h"
#include "shared/TextUtils.h"
#include "shared/UpsMessageFields.h"

#include <cstdio>
#include <cstring>

namespace zentrova {

// m_gate reads m_options.clock, so m_options has to be declared, and therefore built, before it.
// m_sender starts its thread last.
Notifier::Notifier(Options options)
    : m_options(std::move(options)), m_gate(m_options.clock), m_sender(m_options.queueCapacity, m_options.errorSink) {}

Notifier::~Notifier() {
    // With a zero wait, any queued messages are dropped and a running attempt is aborted.
    Stop(std::chrono::milliseconds(0));
}

// The file is read outside the lock, and the three values are swapped in together so a sender
// never sees a mixed set.
void Notifier::ReadMailSetting() {
    TUpsMessage message = zentrova::ReadMailSetting(m_options.settingFile, m_options.section);
    Tini ini = ConfigurationIni(m_options.settingFile);
    std::string url = Trim(ini.ReadStringEx("Harvola", "NotifyServiceUrl", ""));
    bool verify = ini.ReadStringEx("Harvola", "SmtpVerifyCertificate", "0") == "1";
    {
        std::lock_guard lock(m_mutex);
        m_upsMessage = message;
        m_notifyServiceUrl = url;
        m_verifyCertificate = verify;
    }
    WarnOfClearPassword(message);
}

// No warning is given when TLS is on, the service is used, or there is no user or server. The
// exchange makes sure only the first qualifying call warns.
void Notifier::WarnOfClearPassword(const TUpsMessage& m) {
    if (m.TlsConnect || m.UseInternalMailServiceCheckBox || m.EmailUserNameEdit.Length() == 0 ||
        m.SMTPServerEdit.Length() == 0 || m_clearPasswordWarned.exchange(true))
        return;
    const std::string line = m_options.section + ": mail goes to " + m.SMTPServerEdit.Load() +
                             " without TLS, so the SMTP password of " + m.EmailUserNameEdit.Load() +
                             " travels in clear; turn TLS on (TlsConnect) in the notification settings";
    if (m_options.errorSink)
        m_options.errorSink(line);
    else
        std::fprintf(stderr, "nodrik: %s\n", line.c_str());
}

namespace {

// The record as a client may see it: a stored password only as the marker.
TUpsMessage WithoutPassword(TUpsMessage m) {
    // An empty password stays empty, so a client can tell "none stored" from "stored".
    if (m.EmailPasswordEdit.Length() > 0)
        m.EmailPasswordEdit.Store(kStoredPasswordMarker);
    return m;
}

} // namespace

TUpsMessage Notifier::CopyMailSetting() const {
    std::lock_guard lock(m_mutex);
    return m_upsMessage;
}

void Notifier::SendMailSettingToClient(TExchData& packet) const {
    // A packet of another size is left untouched, so the client gets back what it sent.
    if (packet.SizeData != static_cast<int32_t>(sizeof(TUpsMessage)))
        return;
    TUpsMessage message = WithoutPassword(CopyMailSetting());
    std::memcpy(packet.Data, &message, sizeof message);
}

void Notifier::WriteMailSetting(TExchData& packet) {
    if (packet.SizeData != static_cast<int32_t>(sizeof(TUpsMessage)))
        return;
    TUpsMessage message;
    std::memcpy(&message, packet.Data, sizeof message);
    // The marker means the client did not change the password, so the stored one is kept instead
    // of the marker being saved.
    if (message.EmailPasswordEdit.Load() == kStoredPasswordMarker) // written back as it was read
        message.EmailPasswordEdit = CopyMailSetting().EmailPasswordEdit;
    // The write is refused, and the client receives the record currently in force, without its
    // password.
    if (const UpsMessageField* field = FindMessageControlText(message)) {
        std::fprintf(stderr, "nodrik: mail settings not written: %s holds a control character\n", field->key);
        const TUpsMessage current = WithoutPassword(CopyMailSetting());
        std::memcpy(packet.Data, &current, sizeof current);
        return;
    }
    // Through the stored form: a length byte above the capacity is clamped and the texts' unused
    // tails zeroed, so the record answered is the one a restart reads back.
    TUpsMessage stored{};
    for (const auto& f : kUpsMessageFields)
        SetMessageField(stored, f, GetMessageField(message, f));
    {
        std::lock_guard lock(m_mutex);
        // The file is written while the lock is held, so the file and m_upsMessage change together
        // and a concurrent write cannot interleave.
        if (!StoreMailSetting(m_options.settingFile, m_options.section, stored)) {
            // Kept only in memory it would be lost at the next start: the client sees what stays,
            // as it does for the settings.
            std::fprintf(stderr, "nodrik: mail settings not written: cannot write %s\n", m_options.settingFile.c_str());
            const TUpsMessage current = WithoutPassword(m_upsMessage);
            std::memcpy(packet.Data, &current, sizeof current);
            return;
        }
        m_upsMessage = stored;
    }
    const TUpsMessage answer = WithoutPassword(stored);
    std::memcpy(packet.Data, &answer, sizeof answer);
    WarnOfClearPassword(stored);
}

void Notifier::OnLogged(const std::string& subject, const std::string& descr, int importance) {
    {
        std::lock_guard lock(m_mutex);
        // The gate's state is guarded by m_mutex along with the limit it reads.
        if (!m_gate.Pass(m_upsMessage.MaxMessagePerHour))
            return;
    }
    SendEmailNetMessage(subject, descr, importance);
}

void Notifier::SendTestMail() {
    const std::string where = CopyMailSetting().AddMessageTextEdit.Load();
    // Importance 4 goes straight past the gate and always passes the kind filter.
    SendEmailNetMessage("Zentrova. " + where + " Тестовое сообщение", "Тестовое сообщение", 4);
}

void Notifier::SendEmailNetMessage(const std::string& subject, const std::string& descr, int importance) {
    TUpsMessage settings;
    std::string url;
    // The configured limits are copied and the verify flag comes from the settings read at
    // start-up, giving the job its own copy.
    TransferLimits limits = m_options.limits;
    {
        std::lock_guard lock(m_mutex);
        settings = m_upsMessage;
        url = m_notifyServiceUrl;
        limits.verifyCertificate = m_verifyCertificate;
    }
    if (!KindFilterPasses(settings, importance))
        return;
    const bool service = settings.UseInternalMailServiceCheckBox;
    // Nothing is sent where nothing is configured: no service address, or no SMTP server.
    if (service ? url.empty() : settings.SMTPServerEdit.Length() == 0)
        return;
    // The Date header is taken at logging time, not when the queued job finally runs.
    const std::string date = SmtpSender::DateHeaderNow();

    MessageContext context = m_options.context ? m_options.context() : MessageContext{};
    context.addMessageText = settings.AddMessageTextEdit.Load();
    // The row count is taken now, so the job lists the rows that existed when this message was
    // logged even if it runs later.
    const long long newestRow = m_options.logRowCount ? m_options.logRowCount() : 0;
    // Five recent rows are listed only when the log holds more than four.
    auto rowTexts = newestRow > 4 ? m_options.rowTexts : nullptr;
    // Everything is captured by value, so the job runs on the sender thread without touching
    // m_mutex or this object's settings.
    m_sender.Push([=, context = std::move(context)](const std::atomic<bool>& abort) mutable {
        if (rowTexts)
            context.recentRows = rowTexts(newestRow, 5);
        if (service) {
            NotifyForm form;
            form.accountEmail = settings.MessageToEdit.Load();
            form.serviceName = "Zentrova";
            form.emailSubject = context.addMessageText + " " + subject;
            form.emailText = MessageContentHttp(context, subject, descr);
            form.telegramText = form.emailSubject;
            form.vkText = form.emailSubject;
            bool ok = false;
            std::string answer = HttpNotifySender::SendNotifyAccountSetting(url, form, limits, abort, &ok);
            // The sender treats an empty string as success, so the service's answer is dropped
            // when ok is set.
            return ok ? std::string() : answer;
        }
        SmtpMail mail = SmtpSender::Compose(settings, MessageContentSMTP(context, subject, descr), date);
        return SmtpSender::Send(settings, mail, limits, abort);
    });
}

void Notifier::Stop(std::chrono::milliseconds wait) {
    m_sender.Stop(wait);
}

} // namespace zentrova

#pragma once
// The agent's notifications: the mail settings (requests 11 and 12, the configuration file), the
// hourly gate, the router between the SMTP server and the notification service, the kind filter,
// and the sender thread that does the talking.
//
// Gate, router and filter run on the thread that logs the message, in the order of logging, and take
// there what the message tells: the settings, the UPS state and the number of the newest log row
// (the message itself). Reading the recent rows (which never change once written), building the
// texts and talking to the server happen on the sender thread. m_mutex guards the settings record,
// the service options and the gate.
#include "agent/notify/MessageContent.h"
#include "agent/notify/NotifyGate.h"
#include "agent/notify/NotifySender.h"
#include "agent/notify/SmtpSender.h"
#include "shared/ExchData.h"
#include "shared/Records.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zentrova {

class Notifier {
public:
    struct Options {
        std::string settingFile; // Data/Tessbar.ini
        std::string section;     // "Ups" N
        // Everything a message tells besides its texts and the recent rows, taken when it is logged.
        std::function<MessageContext()> context;
        // The log's row count, taken when a message is logged; and the texts of rows newest,
        // newest - 1, ... (five of them), read on the sender thread.
        std::function<long long()> logRowCount;
        std::function<std::vector<std::string>(long long newest, int count)> rowTexts;
        NotifyGate::Clock clock = Now;
        TransferLimits limits;
        size_t queueCapacity = 64;
        NotifySender::ErrorSink errorSink; // the standard error when empty
    };

    explicit Notifier(Options options);
    ~Notifier();

    // Reads the settings at start-up, with the notification service's base address
    // ([Harvola] NotifyServiceUrl) and whether the SMTP server's certificate is verified
    // ([Harvola] SmtpVerifyCertificate).
    void ReadMailSetting();
    TUpsMessage CopyMailSetting() const;

    // Requests 11 and 12, answered in place; a packet of another size is left as it came. A stored
    // SMTP password is answered as kStoredPasswordMarker, and the marker written keeps it.
    void SendMailSettingToClient(TExchData& packet) const;
    void WriteMailSetting(TExchData& packet);

    // The notification gate, last step of LogMessage.
    void OnLogged(const std::string& subject, const std::string& descr, int importance);
    // Command 51: neither logged nor counted, and sent whatever the kind boxes say.
    void SendTestMail();

    // Waits at most `wait` for the queued messages; what is left is dropped.
    void Stop(std::chrono::milliseconds wait);

    NotifySender& Sender() { return m_sender; }

private:
    // The router and the kind filter; builds and queues the message when it is to go out.
    void SendEmailNetMessage(const std::string& subject, const std::string& descr, int importance);
    // Says once on the error sink that SMTP credentials would go without TLS.
    void WarnOfClearPassword(const TUpsMessage& message);

    Options m_options;

    mutable std::mutex m_mutex;
    TUpsMessage m_upsMessage{};
    std::string m_notifyServiceUrl;
    bool m_verifyCertificate = false;
    std::atomic<bool> m_clearPasswordWarned{false};
    NotifyGate m_gate;

    NotifySender m_sender;
};

} // namespace zentrova

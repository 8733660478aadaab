#pragma once
// The notification service's client: one multipart form per message, POSTed over a fresh
// connection to the service's fixed path under the base address the administrator configured.
#include "agent/notify/SmtpSender.h"

#include <atomic>
#include <string>

namespace zentrova {

struct NotifyForm {
    std::string accountEmail; // EmailTo
    std::string serviceName;  // ServiceName
    std::string emailSubject;
    std::string emailText;
    std::string telegramText;
    std::string vkText;
};

class HttpNotifySender {
public:
    static constexpr const char* kPath = "/notifyservice/SendEmailAccSet.php";

    // Posts the form to baseUrl + kPath and returns the service's answer (at most 64 KiB of it), or
    // "Ошибка отправки " + the error's class + ": " + its message. `ok` tells which it was.
    static std::string SendNotifyAccountSetting(const std::string& baseUrl, const NotifyForm& form,
                                                const TransferLimits& limits, const std::atomic<bool>& abort,
                                                bool* ok = nullptr);
};

} // namespace zentrova

#pragma once
// The SMTP sender: composes one text/html mail in Windows-1251 from the notification settings and
// hands it to libcurl, which speaks EHLO, STARTTLS, AUTH LOGIN and the transfer. Every message goes
// over a fresh connection that is closed afterwards, whatever happened.
#include "shared/Records.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace zentrova {

struct SmtpMail {
    std::string envelopeFrom;            // the bare sender address, may be empty (null sender)
    std::vector<std::string> recipients; // bare addresses from the comma list, empty entries left out
    std::string data;                    // headers and body as sent, CR LF line ends, Windows-1251
};

struct TransferLimits {
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds totalTimeout{30000};
    bool verifyCertificate = false; // the server's certificate is taken as it comes unless asked
};

class SmtpSender {
public:
    // The mail as it goes out. `content` is the plain text of MessageContentSMTP; `date` the value
    // of the Date header. Settings texts lose their control characters first, so a CR or LF in a
    // setting never starts a header or an SMTP command.
    static SmtpMail Compose(const TUpsMessage& settings, const std::string& content, const std::string& date);

    // The current time in the form of the Date header.
    static std::string DateHeaderNow();

    // Sends one mail. Returns an empty text on success, otherwise the cause (never the password).
    // `abort` cuts a running transfer short.
    static std::string Send(const TUpsMessage& settings, const SmtpMail& mail, const TransferLimits& limits,
                            const std::atomic<bool>& abort);
};

} // namespace zentrova

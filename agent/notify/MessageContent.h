#pragma once
// The texts of a notification: the plain text of a mail (put inside <pre> by the SMTP sender) and
// the one-line HTML of the notification service, and the kind filter both senders apply.
#include "shared/Records.h"

#include <string>
#include <vector>

namespace zentrova {

// What a notification tells besides its subject and description, taken when the message is logged.
struct MessageContext {
    std::string addMessageText; // AddMessageTextEdit: where the UPS stands
    std::string ipServer;       // the agent's listening address and port
    int ipPort = 0;
    std::string upsComPortOrIP; // the UPS connection
    TUpsState state{};
    // Texts of the last five log rows, newest first; empty when the log holds four rows or fewer.
    std::vector<std::string> recentRows;
};

// Importance 1..3 passes when its box is set; 4 (the test message) always passes.
bool KindFilterPasses(const TUpsMessage& message, int importance);

// "#0.00" with a comma as the decimal separator: 22000 hundredths -> "220,00".
std::string FormatHundredths(long long hundredths);

// Lines ending with CR LF; the description follows the recent rows without a line break.
std::string MessageContentSMTP(const MessageContext& context, const std::string& subject, const std::string& body);
std::string MessageContentHttp(const MessageContext& context, const std::string& subject, const std::string& body);

} // namespace zentrova

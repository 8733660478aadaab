/*
 * Builds the texts of a notification and decides whether its importance is enabled. The SMTP text
 * is CR LF lines ending in the raw description. The service text is HTML with every free text
 * escaped. Both render voltage, charge and time through FormatHundredths.
 */
#include "agent/notify/MessageContent.h"

#include "shared/TextUtils.h"

#include <cstdlib>

namespace zentrova {

// Importance 4 is not tied to any check box, so it passes whatever the settings say.
bool KindFilterPasses(const TUpsMessage& m, int importance) {
    return (m.CheckBoxSendInformMes && importance == 1) || (m.CheckBoxSendWarnMes && importance == 2) ||
           (m.CheckBoxSendCriticalMes && importance == 3) || importance == 4;
}

// The sign is taken apart so the fraction is always two digits. For -5 the code takes a = 5, the
// fraction "5" is padded to "05", and the result is "-0,05".
std::string FormatHundredths(long long hundredths) {
    const bool negative = hundredths < 0;
    const long long a = std::llabs(hundredths);
    std::string fraction = std::to_string(a % 100);
    if (fraction.size() < 2)
        fraction.insert(0, "0");
    return (negative ? "-" : "") + std::to_string(a / 100) + "," + fraction;
}

std::string MessageContentSMTP(const MessageContext& c, const std::string& subject, const std::string& body) {
    const std::string crlf = "\r\n";
    std::string text = c.addMessageText + crlf;
    text += c.ipServer + ":" + std::to_string(c.ipPort) + " " + c.upsComPortOrIP + crlf;
    text += crlf;
    text += subject + crlf;
    text += "***" + crlf;
    text += "Uвх: " + FormatHundredths(c.state.InVoltage_) + "V" + crlf;
    // Whole values are multiplied by 100 to reuse the hundredths format, so a charge of 85 becomes
    // "85,00".
    text += "Заряд: " + FormatHundredths(c.state.BatteryCharge * 100LL) + "%" + crlf;
    text += "Max time:  " + FormatHundredths(c.state.MaxTimeWork * 100LL) + "мин." + crlf;
    text += crlf;
    text += "Последние события:" + crlf;
    // Rows are separated but not terminated by CR LF, so the body is joined directly onto the last
    // row.
    for (size_t i = 0; i < c.recentRows.size(); ++i) {
        if (i > 0)
            text += crlf;
        text += c.recentRows[i];
    }
    return text + body;
}

std::string MessageContentHttp(const MessageContext& c, const std::string& subject, const std::string& body) {
    // Every text here is plain text inside the service's HTML: the UPS's own texts (model, serial) reach
    // it through the log rows.
    std::string html = "<p>" + HtmlEscape(c.addMessageText) + " " + HtmlEscape(c.ipServer) + ":" +
                       std::to_string(c.ipPort) + " " + HtmlEscape(c.upsComPortOrIP) + "</p>";
    html += "<p>&nbsp;</p><p>" + HtmlEscape(subject) + "</p>";
    html += "<p>&nbsp;</p><p>" + HtmlEscape(body) + "</p>";
    html += "<p>&nbsp;</p>";
    // The state block appears only once the UPS data is ready, whereas the SMTP text always prints
    // it.
    if (c.state.DataInUpsStateIsReady) {
        html += "<p>***</p><p>Uвх: " + FormatHundredths(c.state.InVoltage_) + "V</p>";
        html += "<p>Заряд: " + FormatHundredths(c.state.BatteryCharge * 100LL) + "%</p>";
        html += "<p>'Max time:  " + FormatHundredths(c.state.MaxTimeWork * 100LL) + "мин.</p><p>&nbsp;</p>";
    }
    html += "<p>Последние события:</p>";
    for (size_t i = 0; i < c.recentRows.size(); ++i) {
        html += "<p>" + HtmlEscape(c.recentRows[i]);
        if (i + 1 < c.recentRows.size())
            html += "</p>"; // the last paragraph stays open
    }
    return html;
}

} // namespace zentrova

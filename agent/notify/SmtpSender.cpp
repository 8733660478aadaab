#include "agent/notify/SmtpSender.h"

#include "agent/notify/CurlTransfer.h"
#include "shared/Cp1251.h"
#include "shared/TextUtils.h"

#include <openssl/evp.h>

#include <cstring>
#include <ctime>

namespace zentrova {
namespace {

// Control characters (CR and LF among them) become blanks, so a setting stays on its own line.
std::string OneHeaderLine(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return out;
}

// What is left of an address for the envelope: no blanks, brackets or control characters.
std::string BareAddress(std::string_view text) {
    std::string out;
    for (char c : text)
        if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F && c != '<' && c != '>')
            out += c;
    return out;
}

struct AddressText {
    std::string name;
    std::string address;
};

// "Display Name <address>" or a bare address.
AddressText ParseAddressText(const std::string& text) {
    AddressText a;
    const size_t open = text.rfind('<');
    const size_t close = text.rfind('>');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        a.name = Trim(text.substr(0, open));
        if (a.name.size() >= 2 && a.name.front() == '"' && a.name.back() == '"')
            a.name = a.name.substr(1, a.name.size() - 2);
        a.address = BareAddress(text.substr(open + 1, close - open - 1));
    } else {
        a.address = BareAddress(text);
    }
    return a;
}

std::string Base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// A display name as a header word: plain ASCII is quoted; anything else is an encoded word in the
// mail's code page.
std::string DisplayName(const std::string& utf8) {
    bool ascii = true;
    for (unsigned char c : utf8)
        ascii = ascii && c < 0x80;
    if (ascii) {
        std::string quoted = "\"";
        for (char c : utf8) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        return quoted + "\"";
    }
    return "=?windows-1251?B?" + Base64(Utf8ToCp1251(utf8)) + "?=";
}

std::string MailboxHeader(const AddressText& a) {
    if (a.name.empty())
        return a.address;
    return DisplayName(a.name) + " <" + a.address + ">";
}

// Host names and IPv4 addresses as they are, IPv6 literals in brackets; anything else is refused,
// so a setting can never change what the URL means.
bool HostForUrl(const std::string& host, std::string& out) {
    if (host.empty())
        return false;
    bool name = true, v6 = host.find(':') != std::string::npos;
    for (char c : host) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name = name && (alnum || c == '.' || c == '-' || c == '_');
        v6 = v6 && (alnum || c == ':' || c == '.');
    }
    if (name) {
        out = host;
        return true;
    }
    if (v6) {
        out = "[" + host + "]";
        return true;
    }
    return false;
}

struct Reader {
    const std::string& data;
    size_t at = 0;
};

size_t ReadData(char* buffer, size_t size, size_t count, void* userp) {
    auto* r = static_cast<Reader*>(userp);
    const size_t n = std::min(size * count, r->data.size() - r->at);
    std::memcpy(buffer, r->data.data() + r->at, n);
    r->at += n;
    return n;
}

} // namespace

std::string SmtpSender::DateHeaderNow() {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    long offset = tm.tm_gmtoff / 60;
    char zone[16];
    const int minutes = static_cast<int>(std::labs(offset) % (24 * 60));
    std::snprintf(zone, sizeof zone, "%c%02d%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %s", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, zone);
    return text;
}

SmtpMail SmtpSender::Compose(const TUpsMessage& settings, const std::string& content, const std::string& date) {
    SmtpMail mail;
    const std::string to = OneHeaderLine(settings.MessageToEdit.Load());
    const std::string replyTo = OneHeaderLine(settings.MessageEmailEdit.Load());
    const AddressText from = ParseAddressText(OneHeaderLine(settings.MessageFromEdit.Load()));
    mail.envelopeFrom = from.address;

    std::string toHeader;
    size_t start = 0;
    while (start <= to.size()) {
        size_t comma = to.find(',', start);
        if (comma == std::string::npos)
            comma = to.size();
        AddressText a = ParseAddressText(Trim(to.substr(start, comma - start)));
        start = comma + 1;
        if (a.address.empty())
            continue; // an empty entry of the list
        mail.recipients.push_back(a.address);
        if (!toHeader.empty())
            toHeader += ", ";
        toHeader += MailboxHeader(a);
    }

    const std::string crlf = "\r\n";
    std::string h;
    h += "Date: " + date + crlf;
    h += "From: " + MailboxHeader(from) + crlf;
    if (!replyTo.empty())
        h += "Reply-To: " + replyTo + crlf;
    h += "To: " + toHeader + crlf;
    h += "Subject: Zentrova" + crlf;
    h += "Disposition-Notification-To: " + Trim(to) + crlf;
    h += "X-Mailer: Zentrova" + crlf;
    h += "MIME-Version: 1.0" + crlf;
    h += "Content-Type: text/html; charset=windows-1251" + crlf;
    h += "Content-Transfer-Encoding: 8bit" + crlf;
    h += crlf;
    // Header texts that are not ASCII go out in the mail's code page, like the body.
    // The body is HTML: what the UPS reports (its model, its serial) and the log rows are text, never markup.
    mail.data = Utf8ToCp1251(h) + Utf8ToCp1251("<pre>" + HtmlEscape(content) + "</pre>") + crlf;
    return mail;
}

std::string SmtpSender::Send(const TUpsMessage& settings, const SmtpMail& mail, const TransferLimits& limits,
                             const std::atomic<bool>& abort) {
    std::string host;
    if (!HostForUrl(Trim(settings.SMTPServerEdit.Load()), host))
        return "no usable SMTP server host is set";
    if (settings.IpPortSMTPMail == 0)
        return "the SMTP port is 0";
    if (mail.recipients.empty())
        return "no recipient address is set";

    CurlTransfer transfer(limits.connectTimeout, limits.totalTimeout, abort);
    CURL* c = transfer.Handle();
    if (!c)
        return "libcurl could not start a transfer";
    // The path is the name the client gives in EHLO.
    const std::string url = "smtp://" + host + ":" + std::to_string(settings.IpPortSMTPMail) + "/Zentrova";
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
    const std::string from = "<" + mail.envelopeFrom + ">";
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_slist* rcpt = nullptr;
    for (const auto& r : mail.recipients)
        rcpt = curl_slist_append(rcpt, ("<" + r + ">").c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);

    const std::string user = settings.EmailUserNameEdit.Load();
    const std::string password = settings.EmailPasswordEdit.Load();
    if (!user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
        curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
    if (settings.TlsConnect) {
        // Upgraded when the server offers STARTTLS. When it does not, the mail goes on in clear only
        // if no credentials would travel with it.
        curl_easy_setopt(c, CURLOPT_USE_SSL, user.empty() ? CURLUSESSL_TRY : CURLUSESSL_ALL);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, limits.verifyCertificate ? 1L : 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, limits.verifyCertificate ? 2L : 0L);
    } else {
        curl_easy_setopt(c, CURLOPT_USE_SSL, CURLUSESSL_NONE);
    }

    Reader reader{mail.data};
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadData);
    curl_easy_setopt(c, CURLOPT_READDATA, &reader);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mail.data.size()));

    std::string error = transfer.Perform();
    curl_slist_free_all(rcpt);
    return error;
}

} // namespace zentrova

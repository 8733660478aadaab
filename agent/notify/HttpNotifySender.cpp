/*
 * Sends one notification to the HTTP notification service as a multipart form POST and returns
 * either the service's answer or an error text. The caller's base address is stripped of trailing
 * slashes and joined with kPath, and CurlTransfer applies the time-outs and the abort flag.
 * KeepAnswer collects at most kMaxAnswer bytes of the reply.
 */
#include "agent/notify/HttpNotifySender.h"

#include "agent/notify/CurlTransfer.h"

namespace zentrova {
namespace {

// Cap on the reply text kept in memory, 64 KiB.
constexpr size_t kMaxAnswer = 64 * 1024;

size_t KeepAnswer(char* data, size_t size, size_t count, void* userp) {
    auto* answer = static_cast<std::string*>(userp);
    const size_t n = size * count;
    // The answer is not examined; more than the bound is read and dropped.
    if (answer->size() < kMaxAnswer)
        answer->append(data, std::min(n, kMaxAnswer - answer->size()));
    // Returning the full count even when bytes are dropped keeps libcurl from treating the
    // callback as a write failure.
    return n;
}

void AddField(curl_mime* mime, const char* name, const std::string& value) {
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, name);
    curl_mime_data(part, value.data(), value.size());
    curl_mime_type(part, "text/plain; charset=utf-8");
    curl_mime_encoder(part, "8bit");
}

} // namespace

std::string HttpNotifySender::SendNotifyAccountSetting(const std::string& baseUrl, const NotifyForm& form,
                                                       const TransferLimits& limits, const std::atomic<bool>& abort,
                                                       bool* ok) {
    if (ok)
        *ok = false;
    std::string base = baseUrl;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    CurlTransfer transfer(limits.connectTimeout, limits.totalTimeout, abort);
    CURL* c = transfer.Handle();
    if (!c)
        return "Ошибка отправки CurlError: libcurl could not start a transfer";
    const std::string url = base + kPath;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Only http and https may be used, including for any URL the base address turns into.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // An HTTP status of 400 or above comes back from Perform as an error, not as an answer.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Zentrova");

    curl_mime* mime = curl_mime_init(c);
    AddField(mime, "EmailTo", form.accountEmail);
    AddField(mime, "EmailSubject", form.emailSubject);
    AddField(mime, "EmailText", form.emailText);
    AddField(mime, "Template", "TemplNotif.htm");
    AddField(mime, "ServiceName", form.serviceName);
    AddField(mime, "TelegramText", form.telegramText);
    AddField(mime, "VKText", form.vkText);
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);

    std::string answer;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &KeepAnswer);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    std::string error = transfer.Perform();
    // The form must stay alive until Perform returns, so it is freed only after the transfer.
    curl_mime_free(mime);
    if (!error.empty())
        return "Ошибка отправки CurlError: " + error;
    if (ok)
        *ok = true;
    return answer;
}

} // namespace zentrova

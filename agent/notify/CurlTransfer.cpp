/*
 * Wraps one libcurl easy handle per transfer. The constructor runs the process-wide initialisation
 * once, then sets time-outs, a fresh connection, an error buffer and a progress callback that
 * polls the abort flag. Perform runs the transfer and turns a failure into text. If no handle
 * could be made, m_curl stays null and Perform reports that instead.
 */
#include "agent/notify/CurlTransfer.h"

#include <mutex>
#include <string>

namespace zentrova {

CurlTransfer::CurlTransfer(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds totalTimeout,
                           const std::atomic<bool>& abort)
    : m_abort(abort) {
    // curl_global_init is not thread-safe and must run once before any handle.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_curl = curl_easy_init();
    if (!m_curl)
        return;
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L); // time-outs without SIGALRM, safe in a thread
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeout.count()));
    // Every transfer opens its own connection and none is kept afterwards.
    curl_easy_setopt(m_curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(m_curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_error);
    // Turns the progress callback on, so the abort flag is checked while the transfer runs.
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::Progress);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
}

CurlTransfer::~CurlTransfer() {
    if (m_curl)
        curl_easy_cleanup(m_curl);
}

int CurlTransfer::Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
    return static_cast<CurlTransfer*>(self)->m_abort.load() ? 1 : 0;
}

std::string CurlTransfer::Perform() {
    if (!m_curl)
        return "libcurl could not start a transfer";
    CURLcode rc = curl_easy_perform(m_curl);
    if (rc == CURLE_OK)
        return {};
    std::string cause = curl_easy_strerror(rc);
    // The zero-initialised buffer stays empty unless libcurl wrote a detail for this failure.
    if (m_error[0])
        cause += std::string(" (") + m_error + ")";
    return cause;
}

} // namespace zentrova

#pragma once
// What the SMTP and HTTP senders share on libcurl: the one global initialisation, the time-outs
// and the abort check every transfer runs with.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace zentrova {

class CurlTransfer {
public:
    CurlTransfer(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds totalTimeout,
                 const std::atomic<bool>& abort);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    CURL* Handle() const { return m_curl; }
    // Runs the transfer; an empty text on success, else libcurl's description of the failure.
    std::string Perform();

private:
    static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    CURL* m_curl;
    const std::atomic<bool>& m_abort;
    char m_error[CURL_ERROR_SIZE] = {};
};

} // namespace zentrova

/*
 * Builds the address that reports a model and sends it from a background thread, one thread per
 * report. ModelReportUrl trims the base and appends the form-encoded model. Report skips an empty
 * address and starts a thread that makes a single libcurl GET and throws the answer away. The
 * destructor joins the threads under the mutex that Report uses.
 */
#include "configurator/core/ModelReport.h"

#include <curl/curl.h>

namespace zentrova::tessbar {

// Each byte is encoded on its own, so a two-byte UTF-8 letter becomes two escapes: "A b/ю" gives
// "A+b%2F%D1%8E".
std::string FormUrlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // The high nibble comes first: c = 0x2F gives hex[2] and then hex[15], so "2F".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string ModelReportUrl(const std::string& baseUrl, const std::string& model) {
    std::string base = baseUrl;
    // Trailing slashes and spaces are dropped, so the path is never joined with a doubled slash. A
    // base made only of slashes or spaces counts as empty.
    while (!base.empty() && (base.back() == '/' || base.back() == ' '))
        base.pop_back();
    if (base.empty())
        return {};
    return base + "/zentrova/scripts/addups.php?UpsModel=" + FormUrlEncode(model);
}

namespace {
// Accepts every byte of the answer without keeping it, so nothing is printed; a smaller return
// value would make libcurl abort the transfer.
size_t Discard(char*, size_t size, size_t n, void*) {
    return size * n;
}
} // namespace

void ModelReporter::Report(const std::string& model) {
    std::string url = ModelReportUrl(m_baseUrl, model);
    if (url.empty())
        return;
    std::lock_guard lock(m_mutex);
    // url is captured by value because the thread outlives this call.
    m_threads.emplace_back([url] {
        CURL* curl = curl_easy_init();
        if (!curl)
            return;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTimeoutMs);
        // Keeps libcurl from using signals for its time-out, which it needs when it runs outside
        // the main thread.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
        // Only http and https are allowed, so libcurl refuses a setting that names any other
        // scheme.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
    });
}

ModelReporter::~ModelReporter() {
    // The lock is held while joining, so Report cannot add a thread during the loop.
    std::lock_guard lock(m_mutex);
    for (auto& t : m_threads)
        if (t.joinable())
            t.join();
}

} // namespace zentrova::tessbar

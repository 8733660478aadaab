#pragma once
// The report of an added UPS model to the maker's web endpoint: an HTTP GET of
// <base>/zentrova/scripts/addups.php?UpsModel=<name>. The base address is a setting
// ([Harvola] ModelReportUrl), empty by default: then nothing is sent. The answer is not used and
// failures are not reported.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zentrova::tessbar {

// Form-style URL encoding: space as "+", letters, digits and - _ . ~ as they are, every other
// UTF-8 byte as "%" and two upper-case hexadecimal digits.
std::string FormUrlEncode(const std::string& text);

// The address reported for a model, or empty when the base address is empty.
std::string ModelReportUrl(const std::string& baseUrl, const std::string& model);

class ModelReporter {
public:
    explicit ModelReporter(std::string baseUrl) : m_baseUrl(std::move(baseUrl)) {}
    ~ModelReporter(); // waits for the reports under way (each is bounded by a short time-out)
    ModelReporter(const ModelReporter&) = delete;
    ModelReporter& operator=(const ModelReporter&) = delete;

    // Sends in the background; returns at once.
    void Report(const std::string& model);

    static constexpr long kTimeoutMs = 5000;

private:
    std::string m_baseUrl;
    std::mutex m_mutex; // guards m_threads
    std::vector<std::thread> m_threads;
};

inline constexpr const char* kModelReportUrlKey = "ModelReportUrl";

} // namespace zentrova::tessbar

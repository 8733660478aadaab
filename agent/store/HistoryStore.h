#pragma once
// The rolling history of the UPS's main measurements (input voltage, load, battery charge,
// temperature) that consoles draw as charts: the last 3 000 samples, oldest first, in memory and in
// the history file, which is rewritten whole with every tenth sample and so is at most nine behind.
//
// Threads: samples come from the cycle thread, request 10 from console connection threads, the
// load from the main thread at start-up; every operation takes the store's one lock, so a page is
// never read while a sample shifts the store.
#include "agent/store/RecordFile.h"
#include "shared/Records.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentrova {

class HistoryStore {
public:
    using FailureReporter = std::function<void(const std::string& subject, const std::string& descr, int importance)>;

    static constexpr int32_t kCapacity = 3000;
    static constexpr int32_t kPageSize = 10;
    static constexpr int32_t kWriteEvery = 10;
    static constexpr const char* kWriteFailedSubject = "Не удается записать файл истории измерений. ";

    // path: Data/DiagrData<line>.dat of the agent's folder.
    explicit HistoryStore(std::string path, FailureReporter report = {});

    const std::string& Path() const { return m_file.Path(); }

    // Start-up: the file's samples (a missing file is created empty).
    void LoadDiagram();
    // One sample of the state cycle; past the capacity the oldest is dropped.
    void AddPoint(const TUpsDiagramPoint& point);

    // Request 10: one page of the history, answered in place in the request's payload.
    void SendUpsDagramPoints(uint8_t* data, int32_t sizeData);

    int32_t Count() const;
    std::vector<TUpsDiagramPoint> Points() const;

private:
    // Under the lock, so that the files follow one another in the order of the samples; without a
    // flush it is a page-cache copy of at most 48 KB. Returns whether it was written; failure gets
    // what to report, once until a write succeeds again.
    bool WriteFileLocked(std::optional<std::string>& failure);
    void Report(const std::string& failure) const;

    RecordFile m_file; // guarded by m_mutex
    const FailureReporter m_report;

    // Guards the samples, the count of samples since the last write and the file.
    mutable std::mutex m_mutex;
    std::vector<TUpsDiagramPoint> m_points; // oldest first
    int32_t m_writeDiagCounter = 0;         // samples added since the file was last written
};

} // namespace zentrova

#pragma once
// The schedule of planned UPS events a console stores on the agent (switch on, switch off,
// calibration), kept in memory and in the events file, checked once a minute by the planner.
//
// Elements are addressed from 1 as the consoles address them; index 10000 and above is never
// stored, so a console can keep 9 999 events.
//
// A console uploads its whole schedule as up to 834 pages of 12 in a row, each page carrying the
// schedule's total. The pages are kept aside until the last one arrives; then the schedule in memory
// and the file are replaced in one step (the file by rename, durably), so a console or agent that
// dies during an upload leaves the old schedule whole, and the planner never runs half a schedule.
// A client whose total is smaller than its pages (it never filled it) has each page applied as it
// comes, as before. The store is sorted (and past events dropped) the first time its order matters.
//
// Threads: request 6 and 7 on console connection threads, the minute tick on the planner's thread,
// load and the final save on the main thread; every operation takes the store's one lock.
#include "agent/store/RecordFile.h"
#include "shared/DateTime.h"
#include "shared/Records.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentrova {

class PlannerStore {
public:
    using Clock = std::function<TDateTime()>;
    using FailureReporter = std::function<void(const std::string& subject, const std::string& descr, int importance)>;

    static constexpr int32_t kCapacity = 9999;
    static constexpr int32_t kPageSize = 12;
    static constexpr const char* kWriteFailedSubject = "Не удается записать файл событий планировщика. ";

    // path: Data/Events<line>.dat of the agent's folder.
    explicit PlannerStore(std::string path, Clock clock = Now, FailureReporter report = {});

    const std::string& Path() const { return m_file.Path(); }

    // Start-up: the file's events, past ones dropped without running, sorted. The file itself is
    // left as it was.
    void LoadEventsFromFile();
    // Writes elements 1 ... count as they are in memory. Returns whether the file was written.
    bool SaveEventsToFile(bool durable = true);

    // Drops past events, then gives the time of the nearest event with that code.
    bool SearchNearEvent(uint8_t event, TDateTime& time);

    int32_t Count() const;
    bool Empty() const;
    std::vector<TUpsEvent> Events() const;

    // Request 6: one page of the schedule, answered in place in the request's payload.
    void SendUpsEventToClient(uint8_t* data, int32_t sizeData);
    // Request 7: stores one page; a page at index 1 starts a new schedule. Returns whether the page
    // was taken (even an empty one, which empties the schedule): the caller then restarts the
    // planner. A rejected request is answered unchanged.
    bool PutEventFromClient(uint8_t* data, int32_t sizeData);

    // The planner's (re)start: sorts and drops, then the wait until one second past the next full
    // minute, or nothing when no event is left (the timer stays off).
    std::optional<int> FirstTickDelayMs();
    // One minute tick: the nearest event when it is due, for the caller to run. At most one event
    // runs per tick; other events already due are dropped without running.
    std::optional<TUpsEvent> TakeDueEvent();

private:
    void DropEventsLocked();
    void SortEventsLocked();
    void SortAndDropIfUnsortedLocked();
    bool GetNearEventLocked(TUpsEvent& event);
    // Writes the file from memory under the lock, so that the files follow one another in the order
    // of the changes. Returns whether it was written; failure gets what to report, once until a write
    // succeeds again.
    bool WriteFileLocked(bool durable, std::optional<std::string>& failure);
    void Report(const std::string& failure) const;

    RecordFile m_file; // guarded by m_mutex
    const Clock m_clock;
    const FailureReporter m_report;

    // Guards the events, their order flag and the file (its mode and the reported failure). A write
    // without a flush is a page-cache copy of at most 160 KB, cheap enough to hold the lock for.
    mutable std::mutex m_mutex;
    std::vector<TUpsEvent> m_events; // element i at m_events[i - 1]
    std::vector<TUpsEvent> m_upload; // the pages of an upload not yet complete, as the console sent them
    bool m_uploading = false;
    bool m_sorted = true; // earliest first and past events dropped as of the last sort
};

} // namespace zentrova

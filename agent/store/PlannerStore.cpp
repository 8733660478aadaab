#include "agent/store/PlannerStore.h"

#include "shared/ExchangePayloads.h"
#include "shared/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>

namespace zentrova {
namespace {

// 1 January 9999. The earliest-first order of the stored files never counts a time at or past it
// as the earliest, so such times, and times that are no number at all (a console's packet may carry
// any bytes), sort last as equals. It also keeps the order a strict weak one for the sort.
constexpr TDateTime kSortBound = 2958101.0;

TDateTime SortKey(const TUpsEvent& event) {
    return event.EventDateTime < kSortBound ? event.EventDateTime : kSortBound;
}

// The checks shared by requests 6 and 7. A first index below 1 or a count outside one page would
// address memory outside the store or the packet, so such a request is answered as it came.
bool ReadBlock(const uint8_t* data, int32_t sizeData, TUpsEventBlock& block) {
    if (sizeData != static_cast<int32_t>(sizeof(TUpsEventBlock)))
        return false;
    std::memcpy(&block, data, sizeof block);
    return block.FirstIndex >= 1 && block.BlockCount >= 0 && block.BlockCount <= PlannerStore::kPageSize;
}

} // namespace

PlannerStore::PlannerStore(std::string path, Clock clock, FailureReporter report)
    : m_file(std::move(path)), m_clock(std::move(clock)), m_report(std::move(report)) {}

void PlannerStore::LoadEventsFromFile() {
    FileImage image = ReadPrefix(m_file.Path(), static_cast<size_t>(kCapacity) * sizeof(TUpsEvent));
    std::lock_guard lock(m_mutex);
    m_events.clear();
    if (image.status == ReadStatus::Ok) {
        m_file.KeepMode(image.mode);
        // A torn last record (a file cut short) is not an event.
        m_events.resize(image.bytes.size() / sizeof(TUpsEvent));
        if (!m_events.empty()) // an empty file has no bytes to copy from
            std::memcpy(m_events.data(), image.bytes.data(), m_events.size() * sizeof(TUpsEvent));
    }
    // Events that fell due while the agent was not running are dropped without running.
    DropEventsLocked();
    SortEventsLocked();
}

bool PlannerStore::SaveEventsToFile(bool durable) {
    std::optional<std::string> failure;
    bool written;
    {
        std::lock_guard lock(m_mutex);
        written = WriteFileLocked(durable, failure);
    }
    if (failure)
        Report(*failure);
    return written;
}

bool PlannerStore::SearchNearEvent(uint8_t event, TDateTime& time) {
    std::lock_guard lock(m_mutex);
    if (!m_sorted)
        SortEventsLocked();
    DropEventsLocked();
    auto it = std::find_if(m_events.begin(), m_events.end(), [&](const TUpsEvent& e) { return e.Event == event; });
    if (it == m_events.end())
        return false;
    time = it->EventDateTime;
    return true;
}

int32_t PlannerStore::Count() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int32_t>(m_events.size());
}

bool PlannerStore::Empty() const {
    std::lock_guard lock(m_mutex);
    return m_events.empty();
}

std::vector<TUpsEvent> PlannerStore::Events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

void PlannerStore::SendUpsEventToClient(uint8_t* data, int32_t sizeData) {
    TUpsEventBlock block;
    if (!ReadBlock(data, sizeData, block))
        return;
    {
        std::lock_guard lock(m_mutex);
        // A console reads back what it stored in time order, as it did when every page was sorted
        // at once; once sorted, paging on never drops anything, so the pages stay consistent.
        SortAndDropIfUnsortedLocked();
        const int64_t count = static_cast<int64_t>(m_events.size());
        const int64_t first = block.FirstIndex;
        block.TotalCount = static_cast<int32_t>(count);
        block.BlockCount = 0;
        for (int64_t i = first; i <= count && i < first + kPageSize; ++i) {
            block.Events[i - first] = m_events[static_cast<size_t>(i - 1)];
            ++block.BlockCount;
        }
    }
    std::memcpy(data, &block, sizeof block);
}

bool PlannerStore::PutEventFromClient(uint8_t* data, int32_t sizeData) {
    TUpsEventBlock block;
    if (!ReadBlock(data, sizeData, block))
        return false;
    std::optional<std::string> failure;
    {
        std::lock_guard lock(m_mutex);
        // A console always sends its whole schedule, beginning with the page at index 1.
        if (block.FirstIndex == 1) {
            m_upload.clear();
            m_uploading = true;
        } else if (!m_uploading) {
            m_upload = m_events; // a page with no first page before it changes the stored schedule
            m_uploading = true;
        }
        int64_t last = static_cast<int64_t>(block.FirstIndex) - 1;
        for (int32_t slot = 0; slot < block.BlockCount; ++slot) {
            const int64_t i = static_cast<int64_t>(block.FirstIndex) + slot;
            if (i > kCapacity)
                break;
            // A page beyond the end leaves empty records below it; their time is long past, so the
            // next sort drops them.
            if (i > static_cast<int64_t>(m_upload.size()))
                m_upload.resize(static_cast<size_t>(i));
            m_upload[static_cast<size_t>(i - 1)] = block.Events[slot];
            last = i;
        }
        const int64_t total = std::min<int64_t>(block.TotalCount, kCapacity);
        if (last >= total) {
            m_events = m_upload;
            m_sorted = false;
            // A total the pages reached exactly ends the upload: the whole schedule at once,
            // durably, one flush per upload. One they passed was never filled in by the client, and
            // later pages go on applying as they come, unflushed as before.
            WriteFileLocked(last == total, failure);
            if (last == total) {
                m_upload.clear();
                m_upload.shrink_to_fit();
                m_uploading = false;
            }
        }
    }
    if (failure)
        Report(*failure);
    return true;
}

std::optional<int> PlannerStore::FirstTickDelayMs() {
    std::lock_guard lock(m_mutex);
    if (!m_sorted)
        SortEventsLocked();
    DropEventsLocked();
    if (m_events.empty())
        return std::nullopt;
    // Whole milliseconds first, so that 12:30:05 does not read as :04 by accident of floating point.
    const auto ms = static_cast<long long>(std::llround(m_clock() * 86400000.0));
    const int seconds = static_cast<int>(((ms / 1000) % 60 + 60) % 60);
    return (61 - seconds) * 1000;
}

std::optional<TUpsEvent> PlannerStore::TakeDueEvent() {
    std::lock_guard lock(m_mutex);
    if (!m_sorted)
        SortEventsLocked();
    TUpsEvent event;
    if (!GetNearEventLocked(event))
        return std::nullopt;
    if (!(m_clock() >= event.EventDateTime))
        return std::nullopt;
    DropEventsLocked();
    // An event due exactly at the tick is not yet strictly past, so the drop keeps it and it would
    // run again at the next tick; it and its equals go now, like every other event due at this tick.
    auto later = std::find_if(m_events.begin(), m_events.end(),
                              [&](const TUpsEvent& e) { return SortKey(e) > event.EventDateTime; });
    m_events.erase(m_events.begin(), later);
    return event;
}

void PlannerStore::DropEventsLocked() {
    // One reading of the clock per walk: the walk takes microseconds, and an event that falls due
    // during it is simply the next tick's.
    const TDateTime now = m_clock();
    std::erase_if(m_events, [now](const TUpsEvent& e) { return e.EventDateTime < now; });
}

void PlannerStore::SortEventsLocked() {
    // Stable, so events with equal times keep the order the console sent them in; the nearest one
    // is the one the console listed first.
    std::stable_sort(m_events.begin(), m_events.end(),
                     [](const TUpsEvent& a, const TUpsEvent& b) { return SortKey(a) < SortKey(b); });
    m_sorted = true;
}

void PlannerStore::SortAndDropIfUnsortedLocked() {
    if (m_sorted)
        return;
    SortEventsLocked();
    DropEventsLocked();
}

bool PlannerStore::GetNearEventLocked(TUpsEvent& event) {
    if (m_events.empty()) {
        DropEventsLocked();
        return false;
    }
    // Copied before the drop, so an event that is already due is still returned once.
    event = m_events.front();
    DropEventsLocked();
    return true;
}

bool PlannerStore::WriteFileLocked(bool durable, std::optional<std::string>& failure) {
    const std::string_view bytes(reinterpret_cast<const char*>(m_events.data()), m_events.size() * sizeof(TUpsEvent));
    return m_file.Replace(bytes, durable, failure);
}

void PlannerStore::Report(const std::string& failure) const {
    if (m_report)
        m_report(kWriteFailedSubject, failure, 3);
}

} // namespace zentrova

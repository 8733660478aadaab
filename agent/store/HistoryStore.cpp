#include "agent/store/HistoryStore.h"

#include "shared/ExchangePayloads.h"
#include "shared/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

namespace zentrova {

HistoryStore::HistoryStore(std::string path, FailureReporter report)
    : m_file(std::move(path)), m_report(std::move(report)) {}

void HistoryStore::LoadDiagram() {
    FileImage image = ReadPrefix(m_file.Path(), static_cast<size_t>(kCapacity) * sizeof(TUpsDiagramPoint));
    std::optional<std::string> failure;
    {
        std::lock_guard lock(m_mutex);
        m_points.clear();
        if (image.status == ReadStatus::Ok) {
            m_file.KeepMode(image.mode);
            // A torn last record (a file cut short) is not a sample.
            m_points.resize(image.bytes.size() / sizeof(TUpsDiagramPoint));
            if (!m_points.empty()) // an empty file has no bytes to copy from
                std::memcpy(m_points.data(), image.bytes.data(), m_points.size() * sizeof(TUpsDiagramPoint));
        } else if (image.status == ReadStatus::Missing) {
            WriteFileLocked(failure);
        }
    }
    if (failure)
        Report(*failure);
}

void HistoryStore::AddPoint(const TUpsDiagramPoint& point) {
    std::optional<std::string> failure;
    {
        std::lock_guard lock(m_mutex);
        if (static_cast<int32_t>(m_points.size()) >= kCapacity)
            m_points.erase(m_points.begin(), m_points.end() - (kCapacity - 1));
        m_points.push_back(point);
        // A failed write is not retried before the next tenth sample either: the file then just
        // stays further behind.
        if (++m_writeDiagCounter % kWriteEvery == 0) {
            WriteFileLocked(failure);
            m_writeDiagCounter = 0;
        }
    }
    if (failure)
        Report(*failure);
}

void HistoryStore::SendUpsDagramPoints(uint8_t* data, int32_t sizeData) {
    if (sizeData != static_cast<int32_t>(sizeof(TUpsDiagramBlock)))
        return;
    TUpsDiagramBlock block;
    std::memcpy(&block, data, sizeof block);
    // A first index below 1 would read before the history.
    if (block.FirstIndex < 1)
        return;
    {
        std::lock_guard lock(m_mutex);
        const int64_t count = static_cast<int64_t>(m_points.size());
        const int64_t first = block.FirstIndex;
        block.TotalCount = static_cast<int32_t>(count);
        block.BlockCount = 0;
        for (int64_t i = first; i <= count && i < first + kPageSize; ++i) {
            block.Points[i - first] = m_points[static_cast<size_t>(i - 1)];
            ++block.BlockCount;
        }
    }
    std::memcpy(data, &block, sizeof block);
}

int32_t HistoryStore::Count() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int32_t>(m_points.size());
}

std::vector<TUpsDiagramPoint> HistoryStore::Points() const {
    std::lock_guard lock(m_mutex);
    return m_points;
}

bool HistoryStore::WriteFileLocked(std::optional<std::string>& failure) {
    // Unflushed: the file is rewritten every few tens of seconds and may be nine samples behind
    // anyway.
    const std::string_view bytes(reinterpret_cast<const char*>(m_points.data()),
                                 m_points.size() * sizeof(TUpsDiagramPoint));
    return m_file.Replace(bytes, false, failure);
}

void HistoryStore::Report(const std::string& failure) const {
    if (m_report)
        m_report(kWriteFailedSubject, failure, 3);
}

} // namespace zentrova

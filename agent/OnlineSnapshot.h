#pragma once
// The online-monitoring snapshot of one UPS line: a few measurements refreshed every state cycle
// for the monitoring service's reader. It is a small ini file per line in Data/, holding the
// values under the names the reader knows, replaced whole so the reader never sees half of one.
#include "shared/DateTime.h"
#include "shared/Records.h"

#include <string>

namespace zentrova {

class OnlineSnapshot {
public:
    // Data/OnlineUps<N>.ini, section Software\Quillat\Zentrova\Ups<N>.
    OnlineSnapshot(std::string dataFolder, int lineNumber);

    const std::string& Path() const { return m_path; }
    // Writes the snapshot; the counter goes on from the stored one. False when it could not.
    bool Write(const TUpsState& state, TDateTime when);

    static constexpr int kCounterLimit = 10000;

private:
    std::string m_path;
    std::string m_section;
};

} // namespace zentrova

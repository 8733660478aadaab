#pragma once
// The texts of the state view, over the shared code tables: the additional-information box, the
// UPS's configuration codes as optional texts, and the status-bar panes.
#include "shared/Records.h"
#include "shared/UpsCodeTexts.h"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::console {

// Texts of the parameter tab's code fields; nothing for a code outside the table.
std::optional<std::string> SelfTestText(int code);
std::optional<std::string> SoundAlarmText(int code);
std::optional<std::string> FaulSensibilityText(int code);

// The lines of the additional-information box for a state: the cause line, and for a ModBus UPS
// one line per set bit that has a text.
std::vector<std::string> MemoInfoLines(const TUpsState& state);

// Remembers what the box was last built from, so it is rebuilt only when that changes. Keyed by
// slot and connection type too, so another UPS never keeps the previous one's box.
class MemoInfoMemory {
public:
    // True when the box must be rebuilt for this slot's state; remembers the state's values.
    bool Changed(int slot, const TUpsState& state);
    void Forget() { m_valid = false; }

private:
    bool m_valid = false;
    int m_slot = 0;
    uint8_t m_connectType = 0;
    uint8_t m_faulInfo = 0;
    uint16_t m_words[8] = {};
};

// Status-bar panes.
std::string CountersText(int total, int online);  // "Всего/онлайн: 2/1"
std::string BatteryHealthText(int batteryHealth); // "Оценка батарей: 0A"

} // namespace zentrova::console

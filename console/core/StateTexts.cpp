/*
 * Builds the state view's texts from the shared code tables and remembers what the information box
 * was last built from. MemoInfoMemory reads the eight status words through the kWords member
 * pointers and compares them, with the slot, connection type and cause code, against the stored
 * copy, so the box is rebuilt only when one of these changes.
 */
#include "console/core/StateTexts.h"

#include <cstring>

namespace zentrova::console {
namespace {

// Member pointers to the eight 16-bit status words compared by Changed; their order fixes the
// layout of m_words.
constexpr uint16_t TUpsState::*kWords[8] = {
    &TUpsState::UPSStatus_BF,
    &TUpsState::GeneralError_BF,
    &TUpsState::PowerSystemError_BF,
    &TUpsState::BatterySystemError_BF,
    &TUpsState::RunTimeCalibrationStatus_BF,
    &TUpsState::LifeTimeStatus_BF,
    &TUpsState::InputStatus_BF,
    &TUpsState::ReplaceBatteryTestStatua_BF,
};

// A null text from the shared table becomes an empty optional.
std::optional<std::string> Optional(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

} // namespace

std::optional<std::string> SelfTestText(int code) {
    return Optional(zentrova::SelfTestText(code));
}

std::optional<std::string> SoundAlarmText(int code) {
    return Optional(zentrova::SoundAlarmText(code));
}

std::optional<std::string> FaulSensibilityText(int code) {
    return Optional(zentrova::FaulSensibilityText(code));
}

std::vector<std::string> MemoInfoLines(const TUpsState& state) {
    std::vector<std::string> lines{"Причина последнено сбоя:" + FaulInfoText(state.FaulInfo)};
    if (state.UpsConnectType == 4) {
        lines.emplace_back("Дополнительная информация:");
        for (const StatusBitText& b : SetStatusBits(state))
            lines.emplace_back(b.text);
    }
    return lines;
}

// Stores the new values on every call, changed or not, so the next call compares against this
// state; Forget makes the next call report a change.
bool MemoInfoMemory::Changed(int slot, const TUpsState& state) {
    uint16_t words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = state.*kWords[i];
    bool changed = !m_valid || m_slot != slot || m_connectType != state.UpsConnectType ||
                   m_faulInfo != state.FaulInfo || std::memcmp(words, m_words, sizeof words) != 0;
    m_valid = true;
    m_slot = slot;
    m_connectType = state.UpsConnectType;
    m_faulInfo = state.FaulInfo;
    std::memcpy(m_words, words, sizeof words);
    return changed;
}

std::string CountersText(int total, int online) {
    return "Всего/онлайн: " + std::to_string(total) + "/" + std::to_string(online);
}

std::string BatteryHealthText(int batteryHealth) {
    return "Оценка батарей: " + zentrova::BatteryHealthText(batteryHealth);
}

} // namespace zentrova::console

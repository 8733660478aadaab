/*
 * Writes one line's snapshot ini. The old file is read only to carry on its counter. A fresh
 * document holding just this section is built and swapped in for the old file in one step, so keys
 * outside it are dropped.
 */
#include "agent/OnlineSnapshot.h"

#include "shared/Cp1251.h"
#include "shared/FileIo.h"
#include "shared/IniDocument.h"
#include "shared/TextUtils.h"

#include <cstdio>
#include <cstring>

namespace zentrova {

OnlineSnapshot::OnlineSnapshot(std::string dataFolder, int lineNumber)
    : m_path(dataFolder + "/OnlineUps" + std::to_string(lineNumber) + ".ini"),
      m_section("Software\\Quillat\\Zentrova\\Ups" + std::to_string(lineNumber)) {}

bool OnlineSnapshot::Write(const TUpsState& s, TDateTime when) {
    // Any read status other than Ok leaves the counter at 0, so the first write stores 1.
    FileImage old = ReadImage(m_path, 1 << 20);
    int counter = 0;
    if (old.status == ReadStatus::Ok) {
        if (auto v = IniDocument(old.bytes).Get(m_section, "SendToSendaroCounter"))
            ParseInt(*v, counter);
    }
    // Wraps past kCounterLimit: a stored 9999 becomes 10000, a stored 10000 becomes 0.
    counter = counter + 1 > kCounterLimit ? 0 : counter + 1;

    // The time is the 8 bytes of the DateTime double, as a binary value shows them: hex, in order.
    uint8_t raw[8];
    // The bytes are taken in memory order, two uppercase digits each; snprintf's size 3 lets each
    // terminator be overwritten by the next pair, leaving 16 digits and one NUL.
    std::memcpy(raw, &when, sizeof raw);
    char hex[17];
    for (int i = 0; i < 8; ++i)
        std::snprintf(hex + 2 * i, 3, "%02X", raw[i]);

    IniDocument doc("");
    auto put = [&](const char* key, long value) { doc.Set(m_section, key, std::to_string(value)); };
    put("SendToSendaroCounter", counter);
    doc.Set(m_section, "SendDateTime", hex);
    put("InVoltage", s.InVoltage_ / 100);
    put("Loading", s.Loading_ / 100);
    put("Temperature", s.Temperature_ / 100);
    put("OutVoltage", s.OutVoltage_ / 100);
    put("MaxTimeWork", s.MaxTimeWork);
    put("BatteryCharge", s.BatteryCharge);
    put("BatteryVoltage", s.BatteryVoltage / 100);
    put("LedOnBattery", s.LedOnBattery ? 1 : 0);
    doc.Set(m_section, "UpsModel", Utf8ToCp1251(s.UpsModel.Load()));
    return ReplaceFile(m_path, doc.Serialize(), 0640, false);
}

} // namespace zentrova

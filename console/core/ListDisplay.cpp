/*
 * Turns the slots' polled states into what the list shows and into state icons. UpdateIcon sets
 * each slot's icon from its flags and returns the tray icon. UpdateUpsDataTable copies state text,
 * formatted values and that slot icon into every UPS row. UpdateIconGroup lifts the highest row
 * icon into each group. For fresh icons the three run in that order: the table copies slot icons,
 * and groups read row icons.
 */
#include "console/core/ListDisplay.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unordered_map>

namespace zentrova::console {

std::string GetUpsState(const TUpsState& s) {
    // The checks run in order and the first that holds wins: power OK reads "Ok" whatever other
    // flags are set, and calibration is reported only while on battery without power OK.
    if (!s.DataInUpsStateIsReady)
        return "";
    if (!s.UpsServerReady)
        return "Нет ответа сервера";
    if (!s.UPSReady)
        return "ИБП не отвечает";
    if (s.LedPowerOk)
        return "Ok";
    if (!s.LedOnBattery)
        return "Нагрузка отключена";
    if (s.LedCalibration)
        return "Калибровка";
    return "Сбой эл.питания";
}

std::string FormatOneDecimal(double value, char decimalPoint, const char* unit) {
    char buffer[64];
    // %.1f rounds to one decimal, so 229.44 gives "229.4"; the point is then swapped for
    // decimalPoint, giving "229,4".
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    std::string text(buffer);
    std::replace(text.begin(), text.end(), '.', decimalPoint);
    return text + unit;
}

void UpdateUpsDataTable(UpsListTable& table, const UpsSlots& slots, char decimalPoint) {
    for (UpsRow& row : table.Rows()) {
        // Groups have no slot and keep their fields; a row whose UpsDataID finds no slot also
        // keeps its last values.
        if (row.isGroup)
            continue;
        const TUPSData* slot = slots.Slot(row.UpsDataID);
        if (!slot)
            continue;
        const TUpsState& s = slot->UpsState;
        if (s.DataInUpsStateIsReady) {
            row.State = GetUpsState(s);
            // Voltage and load arrive in hundredths, so 22944 shows as "229,4V"; battery charge is
            // used as it is.
            row.Uin = FormatOneDecimal(s.InVoltage_ / 100.0, decimalPoint, "V");
            row.Load = FormatOneDecimal(s.Loading_ / 100.0, decimalPoint, "%");
            row.ChargBat = FormatOneDecimal(s.BatteryCharge, decimalPoint, "%");
            row.Icon = slot->IconIndex;
        } else {
            // Every display pass, for every row without data: no text is made only to be replaced.
            if (slot->OnExchangeError)
                row.State = slot->LastExchangeErrorText;
            else
                row.State = s.UpsServerReady ? "Подключение к ИБП " + row.UPSName
                                             : "Подключение к агенту управления на " + row.UPSserverIP + ":" +
                                                   std::to_string(row.UDPport);
            row.Uin = row.Load = row.ChargBat = "N/A";
            row.Icon = kIconNoData;
        }
    }
}

int UpdateIcon(UpsSlots& slots) {
    int tray = kIconNoData;
    for (int i = 1; i <= slots.UPSsCount(); ++i) {
        TUPSData& slot = *slots.Slot(i);
        const TUpsState& s = slot.UpsState;
        if (!s.DataInUpsStateIsReady) {
            slot.IconIndex = kIconNoData;
            continue;
        }
        // Later checks override earlier ones, so the last flag that is set decides. On battery
        // with calibration gives Normal, and a UPS that is not ready is an alarm whatever else is
        // set. With no flag set, the slot keeps its previous icon.
        int icon = slot.IconIndex;
        if (s.LedPowerOk)
            icon = kIconNormal;
        if (s.LedOnBattery)
            icon = kIconWarning;
        if (s.LedLoBattery)
            icon = kIconWarning;
        if (s.LedOverLoad)
            icon = kIconAlarm;
        if (s.LedReplaceBattery)
            icon = kIconAlarm;
        if (s.LedCalibration)
            icon = kIconNormal;
        if (s.EventOwerHeat)
            icon = kIconWarning;
        if (!s.UPSReady)
            icon = kIconAlarm;
        slot.IconIndex = static_cast<uint8_t>(icon);
        // Icon numbers rise with severity, so the maximum is the worst slot; with no slots, or
        // none with data, the tray stays NoData.
        tray = std::max(tray, icon);
    }
    return tray;
}

void UpdateIconGroup(UpsListTable& table) {
    // children maps a group's Key_ID to the indices of the rows ShownParents places directly under
    // it; top-level rows (parent 0) are left out.
    std::unordered_map<int, std::vector<size_t>> children;
    std::vector<int> parents = table.ShownParents();
    for (size_t i = 0; i < parents.size(); ++i)
        if (parents[i] != 0)
            children[parents[i]].push_back(i);
    // Each group's icon is stored by Key_ID, so a group reached again, for example as a child of
    // another group, is worked out only once per call.
    std::unordered_map<int, int> done;
    std::function<int(size_t, int)> iconOf = [&](size_t index, int depth) -> int {
        UpsRow& row = table.Rows()[index];
        if (!row.isGroup)
            return row.Icon;
        if (auto it = done.find(row.Key_ID); it != done.end())
            return it->second;
        // A group with no children, or one reached past the depth guard, shows NoData.
        int icon = kIconNoData;
        // ShownParent breaks cycles, so the depth bound is only a guard.
        if (depth < 4096)
            for (size_t c : children[row.Key_ID])
                icon = std::max(icon, iconOf(c, depth + 1));
        row.Icon = icon;
        done[row.Key_ID] = icon;
        return icon;
    };
    for (size_t i = 0; i < table.Rows().size(); ++i)
        if (table.Rows()[i].isGroup)
            iconOf(i, 0);
}

} // namespace zentrova::console

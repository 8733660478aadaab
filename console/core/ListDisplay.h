#pragma once
// What the list shows for each row, and the state icons of slots, groups and the tray.
#include "console/core/UpsListTable.h"
#include "console/core/UpsSlots.h"

#include "shared/Records.h"

#include <string>

namespace zentrova::console {

// State icon numbers, shared by the slots, the list, the event window and the tray.
enum StateIcon : int { kIconNoData = 0, kIconNormal = 1, kIconWarning = 2, kIconAlarm = 3 };

// The state text of a slot's state (GetUpsState); empty without data.
std::string GetUpsState(const TUpsState& state);

// A value with one decimal and the locale's separator, then the unit: "229,4V".
std::string FormatOneDecimal(double value, char decimalPoint, const char* unit);

// UpdateUpsDataTable: the display fields of every UPS row from its slot.
void UpdateUpsDataTable(UpsListTable& table, const UpsSlots& slots, char decimalPoint);

// UpdateIcon: every slot's icon; returns the tray icon, the highest over all slots. A slot whose
// UPS link is down counts as an alarm for the tray in the same pass, so it can never stay out of it.
int UpdateIcon(UpsSlots& slots);

// UpdateIconGroup: each group's icon is the highest icon of the rows shown directly under it, with
// groups under groups taken bottom-up so a nested alarm reaches the top.
void UpdateIconGroup(UpsListTable& table);

} // namespace zentrova::console

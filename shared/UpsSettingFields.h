#pragma once
// The fields of TUpsSetting as they are stored, one key each in the UPS line's section of
// Data/Tessbar.ini, in the order in which they are read and written, with their defaults. The
// agent stores and loads the record through this table, and the command-line client names fields
// by it.
#include "shared/Records.h"
#include "shared/StoredFields.h"

#include <cstddef>
#include <string>

namespace zentrova {

using UpsSettingField = StoredField<TUpsSetting>;

#define ZENTROVA_SETTING(field, kind, def, lo, hi, step)                                                               \
    UpsSettingField {                                                                                                  \
#field, UpsSettingField::kind, offsetof(TUpsSetting, field), def, lo, hi, 100, step                            \
    }

inline constexpr UpsSettingField kUpsSettingFields[] = {
    ZENTROVA_SETTING(EditRunBeforeShutDown, Text, "", 0, 100, false),
    ZENTROVA_SETTING(CheckBoxRunPrgImmediateFaul, Bool, "0", 0, 1, false),
    ZENTROVA_SETTING(EditRunPrgImmediateFaul, Text, "", 0, 100, false),
    ZENTROVA_SETTING(SpinEditMinLoadEventFaul, Int16, "50", 10, 100, false),
    ZENTROVA_SETTING(MaxWrkTimeAtBatEdit, Int16, "5", 1, 10000, false),
    ZENTROVA_SETTING(CheckBoxRunPrgFaulEventFaul, Bool, "0", 0, 1, false),
    ZENTROVA_SETTING(CheckBoxWaitRunProgramFaul, Bool, "0", 0, 1, false),
    ZENTROVA_SETTING(SpinEditWaitRunProgramFaul, Int32, "5", 5, 1000, false),
    ZENTROVA_SETTING(CheckBoxShutDownPCfaul, Bool, "0", 0, 1, false),
    ZENTROVA_SETTING(ComboBoxMethodShutDownPCfaul, Int16, "0", 0, 1, false),
    ZENTROVA_SETTING(CheckBoxSutDownUPSFaul, Bool, "0", 0, 1, false),
    ZENTROVA_SETTING(SpinEditPauseBeforeUPSTurnOff, UInt16, "180", 0, 65535, true),
    ZENTROVA_SETTING(CheckBoxRunPrgRestoreFaul, Bool, "0", 0, 1, false),
    ZENTROVA_SETTING(EditRunPrgRestoreFaul, Text, "", 0, 100, false),
    ZENTROVA_SETTING(SpinEditOverHeatVal, Int16, "50", 0, 100, false),
    ZENTROVA_SETTING(CheckBoxOverHeatRunProg, Bool, "0", 0, 1, false),
    ZENTROVA_SETTING(CheckBoxOverHeatWait, Bool, "0", 0, 1, false),
    ZENTROVA_SETTING(SpinEditOverHeatWait, Int16, "20", 5, 1000, false),
    ZENTROVA_SETTING(CheckBoxOverHeatShutDownOrHibernate, Bool, "0", 0, 1, false),
    ZENTROVA_SETTING(ComboBoxOverHeatShutDownMethod, Int16, "0", 0, 1, false),
    ZENTROVA_SETTING(CheckBoxOverHeatUPSOff, Bool, "0", 0, 1, false),
    ZENTROVA_SETTING(SpinEditPauseBeforeOverHeatUPSOff, UInt16, "60", 0, 65535, true),
    ZENTROVA_SETTING(CheckBoxRunPrgPlanner, Bool, "0", 0, 1, false),
    ZENTROVA_SETTING(CheckBoxWaitRunPrgPlanner, Bool, "0", 0, 1, false),
    ZENTROVA_SETTING(SpinEditWaitRunPrgPlanner, Int32, "5", 5, 1000, false),
    ZENTROVA_SETTING(CheckBoxSutDownComputerPlanner, Bool, "0", 0, 1, false),
    ZENTROVA_SETTING(ComboBoxMethodShutDownCompPlanner, Int32, "0", 0, 1, false),
    ZENTROVA_SETTING(CheckBoxShutDownUPSPlanner, Bool, "0", 0, 1, false),
};

#undef ZENTROVA_SETTING

static_assert(std::size(kUpsSettingFields) == 28);

inline std::string GetSettingField(const TUpsSetting& setting, const UpsSettingField& field) {
    return GetStoredField(setting, field);
}
inline bool SetSettingField(TUpsSetting& setting, const UpsSettingField& field, const std::string& value) {
    return SetStoredField(setting, field, value);
}
inline const UpsSettingField* FindSettingField(const std::string& key) {
    return FindStoredField(kUpsSettingFields, key);
}

// Whether a field of a record lies within what the editor allows. A text's length byte counts, so
// a record whose length byte exceeds the field's length is out of range even though a load clamps;
// a text with a control character is out of range too.
bool SettingFieldInRange(const TUpsSetting& setting, const UpsSettingField& field);
inline bool SettingValueInRange(const UpsSettingField& field, const std::string& value) {
    return StoredValueInRange(field, value);
}
// The first field of a record outside its range, or nullptr when every field is acceptable.
const UpsSettingField* FindSettingOutOfRange(const TUpsSetting& setting);

} // namespace zentrova

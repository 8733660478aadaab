#pragma once
// The fields of TUpsSetting as they are stored, one key each in the UPS line's section of
// Data/Tessbar.ini, in the order in which they are read and written, with their defaults. The
// agent stores and loads the record through this table, and the command-line client names fields
// by it.
#include "shared/Records.h"

#include <cstddef>
#include <string>

namespace zentrova {

struct UpsSettingField {
    enum Kind { Text, Bool, Int16, UInt16, Int32 };
    const char* key;
    Kind kind;
    size_t offset;
    const char* defaultValue; // as stored
};

#define ZENTROVA_SETTING(field, kind, def) UpsSettingField{#field, UpsSettingField::kind, offsetof(TUpsSetting, field), def}

inline constexpr UpsSettingField kUpsSettingFields[] = {
    ZENTROVA_SETTING(EditRunBeforeShutDown, Text, ""),
    ZENTROVA_SETTING(CheckBoxRunPrgImmediateFaul, Bool, "0"),
    ZENTROVA_SETTING(EditRunPrgImmediateFaul, Text, ""),
    ZENTROVA_SETTING(SpinEditMinLoadEventFaul, Int16, "50"),
    ZENTROVA_SETTING(MaxWrkTimeAtBatEdit, Int16, "5"),
    ZENTROVA_SETTING(CheckBoxRunPrgFaulEventFaul, Bool, "0"),
    ZENTROVA_SETTING(CheckBoxWaitRunProgramFaul, Bool, "0"),
    ZENTROVA_SETTING(SpinEditWaitRunProgramFaul, Int32, "5"),
    ZENTROVA_SETTING(CheckBoxShutDownPCfaul, Bool, "0"),
    ZENTROVA_SETTING(ComboBoxMethodShutDownPCfaul, Int16, "0"),
    ZENTROVA_SETTING(CheckBoxSutDownUPSFaul, Bool, "0"),
    ZENTROVA_SETTING(SpinEditPauseBeforeUPSTurnOff, UInt16, "180"),
    ZENTROVA_SETTING(CheckBoxRunPrgRestoreFaul, Bool, "0"),
    ZENTROVA_SETTING(EditRunPrgRestoreFaul, Text, ""),
    ZENTROVA_SETTING(SpinEditOverHeatVal, Int16, "50"),
    ZENTROVA_SETTING(CheckBoxOverHeatRunProg, Bool, "0"),
    ZENTROVA_SETTING(CheckBoxOverHeatWait, Bool, "0"),
    ZENTROVA_SETTING(SpinEditOverHeatWait, Int16, "20"),
    ZENTROVA_SETTING(CheckBoxOverHeatShutDownOrHibernate, Bool, "0"),
    ZENTROVA_SETTING(ComboBoxOverHeatShutDownMethod, Int16, "0"),
    ZENTROVA_SETTING(CheckBoxOverHeatUPSOff, Bool, "0"),
    ZENTROVA_SETTING(SpinEditPauseBeforeOverHeatUPSOff, UInt16, "60"),
    ZENTROVA_SETTING(CheckBoxRunPrgPlanner, Bool, "0"),
    ZENTROVA_SETTING(CheckBoxWaitRunPrgPlanner, Bool, "0"),
    ZENTROVA_SETTING(SpinEditWaitRunPrgPlanner, Int32, "5"),
    ZENTROVA_SETTING(CheckBoxSutDownComputerPlanner, Bool, "0"),
    ZENTROVA_SETTING(ComboBoxMethodShutDownCompPlanner, Int32, "0"),
    ZENTROVA_SETTING(CheckBoxShutDownUPSPlanner, Bool, "0"),
};

#undef ZENTROVA_SETTING

static_assert(std::size(kUpsSettingFields) == 28);

// A field's value as it is stored ("1"/"0" for booleans, decimal, or the text).
std::string GetSettingField(const TUpsSetting& setting, const UpsSettingField& field);
// Stores a value given as it is stored. An integer is narrowed to the field's width, as a value
// read from the file is; a text is cut to 100 characters. False when the text is not a number.
bool SetSettingField(TUpsSetting& setting, const UpsSettingField& field, const std::string& value);
const UpsSettingField* FindSettingField(const std::string& key);

} // namespace zentrova

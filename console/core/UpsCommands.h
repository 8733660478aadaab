#pragma once
// The commands the console sends to a UPS through its agent: the one-shot buttons of the tab
// "Zentrova" with their descriptions, the step codes of the tab "Параметры ИБП", the answer to an
// event, and the battery replacement date as the dialog shows it and as the wire carries it.
#include "shared/Records.h"
#include "shared/UpsCommandCodes.h"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::console {

// One command button of the tab "Zentrova".
struct CommandButton {
    const char* Name; // the button's object name
    const char* Caption;
    int Code;
    std::vector<const char*> Description; // the lines of the box "Описание"
};
const std::vector<CommandButton>& CommandButtons();
// What the box "Описание" reads before the mouse enters a button.
std::vector<std::string> InitialDescription();
// The status bar's line about a one-shot command: that it is on its way (delivered false, error
// empty), that it was not delivered and why, or what the agent answered (queued, or executed).
// agent: "address:port".
std::string OneShotReport(int code, const std::string& agent, bool delivered, bool executed, const std::string& error);

// One ">>" of the tab "Параметры ИБП".
struct StepButton {
    const char* Name;
    int Code;
    bool TextKind; // the field shows a code's text, not a number
};
const std::vector<StepButton>& StepButtons();
// The slot's field a step code changes (the shared step table's); nullptr for a code that is not
// a parameter step of that kind.
uint16_t* StepNumberField(TUpsState& state, int code);
uint8_t* StepTextField(TUpsState& state, int code);

// A command record with every field zero but the identifier and the code.
TUpsCommand MakeCommand(int code, int32_t cmdId);
// A random command identifier, 0 ... 99999999.
int32_t NewCmdId();

// The stored battery date "05/21/19" as the dialog shows it: "05.21.19".
std::string BatteryDateForDialog(const std::string& stored);
// The dialog's text for the wire: all six digits required, any separator sent as "/".
std::optional<std::string> BatteryDateForWire(const std::string& text);

} // namespace zentrova::console

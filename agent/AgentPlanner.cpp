// The planner's events as the agent runs them, and the history samples.
#include "agent/Agent.h"
#include "shared/IniHelpers.h"

#include <cmath>

namespace zentrova {

void Agent::RunPlanner() {
    m_plannerTimer.Disarm();
    if (auto delay = m_planner->FirstTickDelayMs())
        m_plannerTimer.Arm(std::chrono::milliseconds(*delay));
}

void Agent::PlannerTimerTimer() {
    // At most one event runs per tick; others already due were dropped with it.
    if (auto due = m_planner->TakeDueEvent())
        RunPlannerEvent(due->Event);
    if (m_planner->Empty())
        m_plannerTimer.Disarm();
}

void Agent::RunPlannerEvent(uint8_t event) {
    EditState([&](TUpsState& s) {
        s.PlannerEventType = event;
        s.EventPlanner = true;
        s.UserCommandToEventPlanner = 0;
    });
    m_waitUserOnPlannerDialog = 0;
    // The subjects begin with a Latin C, as consoles and mail filters know them.
    static const char* const kSubjects[] = {"Cобытие планировщика - Включить.", "Cобытие планировщика - Выключить.",
                                            "Cобытие планировщика - Калибровка."};
    if (event <= 2)
        LogMessage(kSubjects[event], "", 1);
}

void Agent::PlannerEventProcess() {
    const TUpsState state = CopyUpsState();
    if (!state.EventPlanner)
        return;
    const int duration = IniReadInteger(SettingFile, "Harvola", "PlannerDialogDuration", 60);
    const int answer = state.UserCommandToEventPlanner;
    const bool waitOver = m_waitUserOnPlannerDialog >= duration;
    if (waitOver || answer != 0) {
        bool open = answer != 2;
        if (open) {
            switch (state.PlannerEventType) {
            case 0:
                m_device->UPSPowerOn();
                break;
            case 1:
                if (waitOver || answer == 1)
                    ShutDownByPlanner();
                break;
            case 2:
                m_device->GoCalibration();
                break;
            default:
                break;
            }
        }
        EditState([](TUpsState& s) { s.EventPlanner = false; });
    }
    // The wait counts state passes as the 8 ticks of 500 ms a pass usually takes.
    m_waitUserOnPlannerDialog += 8 * 500;
}

void Agent::ShutDownByPlanner() {
    const TUpsSetting setting = CopyUpsSetting();
    if (setting.CheckBoxRunPrgPlanner)
        ExecuteFile_Log(setting.EditRunBeforeShutDown.Load()); // a blank path is tried, and its refusal logged
    if (setting.CheckBoxWaitRunPrgPlanner)
        m_sleeper->SleepMs(setting.SpinEditWaitRunPrgPlanner * 1000);
    // The UPS stays off until the next planned switch-on, in tenths of an hour; 95 h without one.
    int onTime = 950;
    TDateTime switchOn = 0;
    if (m_planner->SearchNearEvent(0, switchOn)) {
        const auto minutes = static_cast<long long>(std::llround((switchOn - Now()) * 1440.0));
        onTime = static_cast<int>(std::max<long long>(1, minutes / 6));
    }
    if (setting.CheckBoxShutDownUPSPlanner) {
        m_device->SetPowerOffTime(setting.SpinEditPauseBeforeUPSTurnOff);
        m_device->UPSPowerOff(onTime);
    }
    if (setting.CheckBoxSutDownComputerPlanner) {
        if (setting.ComboBoxMethodShutDownCompPlanner == 0)
            ShutDownCoputer1();
        else if (setting.ComboBoxMethodShutDownCompPlanner == 1)
            Hibernate();
    }
    EditState([](TUpsState& s) { s.UserCommandToEventPlanner = 0; });
}

void Agent::AddPoint(const TUpsDiagramPoint& point) { m_history->AddPoint(point); }

} // namespace zentrova

// What the agent does to protect the computer and the load: the power-fault and overheat events
// and their sequences, program starts, shutdown and hibernation.
#include "agent/Agent.h"
#include "agent/protect/ProgramCheck.h"
#include "shared/IniHelpers.h"
#include "shared/Platform.h"
#include "shared/ProcessRunner.h"
#include "shared/TextUtils.h"
#include "shared/UpsCodeTexts.h"

#include <sys/wait.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <thread>

namespace zentrova {
namespace {

// The number logged for a program start keeps the meaning administrators know from the log: above
// 32 the program was started; otherwise the system's reason (2 no such file, 13 no permission,
// 8 not an executable), with reasons beyond 32 shown as 32.
constexpr int kStarted = 33;

} // namespace

bool Agent::OpenPowerFault() {
    if (m_calibrateState)
        return false; // a calibration runs the UPS on battery on purpose
    bool opened = false;
    EditState([&](TUpsState& s) {
        if (s.EventPowerFault)
            return;
        opened = true;
        s.EventPowerFault = true;
        s.LedOnBattery = true;
        s.LedPowerOk = false;
        s.UserCommandToEventPowerFault = 0;
    });
    if (!opened)
        return false;
    m_startTimeWorkOnBattery = Now();
    std::lock_guard lock(m_pendingPowerMutex);
    m_pendingPowerEvents.push_back({true, false});
    return true;
}

void Agent::ClosePowerFault() {
    bool wasOpen = false;
    EditState([&](TUpsState& s) {
        wasOpen = s.EventPowerFault;
        s.EventPowerFault = false;
        s.LedOnBattery = false;
        s.LedPowerOk = true;
        s.UserCommandToEventPowerFault = 0;
    });
    std::lock_guard lock(m_pendingPowerMutex);
    m_pendingPowerEvents.push_back({false, wasOpen});
}

void Agent::PowerSignal(bool fault) {
    ++m_powerSignals;
    if (fault)
        OpenPowerFault();
    else
        ClosePowerFault();
}

void Agent::PowerFault() {
    OpenPowerFault();
    RunPendingPowerEvents();
}

void Agent::PowerRestore() {
    ClosePowerFault();
    RunPendingPowerEvents();
}

void Agent::RunPendingPowerEvents() {
    while (true) {
        PendingPowerEvent e{};
        {
            std::lock_guard lock(m_pendingPowerMutex);
            if (m_pendingPowerEvents.empty())
                return;
            e = m_pendingPowerEvents.front();
            m_pendingPowerEvents.erase(m_pendingPowerEvents.begin());
        }
        const TUpsSetting setting = CopyUpsSetting();
        if (e.fault) {
            UpsMainStateUpdate();
            RunProgramIfSet(setting.CheckBoxRunPrgImmediateFaul, setting.EditRunPrgImmediateFaul.Load());
            const std::string cause = FaulInfoText(CopyUpsState().FaulInfo);
            LogMessage("Сбой питания. " + cause, cause, 2);
        } else {
            if (e.wasOpen)
                LogMessage("Питание восстановлено. ", "", 2);
            m_goShutDownOnPowerFault = false;
            m_startTimeWorkOnBattery = Now();
            RunProgramIfSet(setting.CheckBoxRunPrgRestoreFaul, setting.EditRunPrgRestoreFaul.Load());
            UpsMainStateUpdate();
        }
    }
}

void Agent::PowerFaultProcess() {
    const TUpsState state = CopyUpsState();
    if (!state.EventPowerFault || m_goShutDownOnPowerFault)
        return;
    const TUpsSetting setting = CopyUpsSetting();
    // A charge that was not read (its last read got no answer) decides nothing until it is read
    // again; the time on battery and a console's answer need no charge and still act.
    const bool chargeLimit = m_chargeRead && state.BatteryCharge <= setting.SpinEditMinLoadEventFaul;
    const auto minutesOnBattery = static_cast<long long>(std::floor((Now() - m_startTimeWorkOnBattery.load()) * 1440.0));
    // A cancel from a console holds back the answer and the time on battery, never the charge
    // limit: a cancelled shutdown must not let the computer die with its battery.
    const bool cancelled = state.UserCommandToEventPowerFault == 2;
    const bool act = chargeLimit || (!cancelled && (state.UserCommandToEventPowerFault == 1 ||
                                                    minutesOnBattery >= setting.MaxWrkTimeAtBatEdit));
    if (!act)
        return;
    m_goShutDownOnPowerFault = true;
    if (chargeLimit)
        LogMessage("- заряд ИБП составил менее " + std::to_string(setting.SpinEditMinLoadEventFaul) + "%", "", 2);
    RunProgramIfSet(setting.CheckBoxRunPrgFaulEventFaul, setting.EditRunBeforeShutDown.Load());
    if (setting.CheckBoxWaitRunProgramFaul)
        m_sleeper->SleepMs(setting.SpinEditWaitRunProgramFaul * 1000);
    if (setting.CheckBoxSutDownUPSFaul)
        SwitchUpsOffAfterPause(setting.SpinEditPauseBeforeUPSTurnOff);
    if (setting.CheckBoxShutDownPCfaul) {
        if (setting.ComboBoxMethodShutDownPCfaul == 0)
            ShutDownCoputer1();
        else if (setting.ComboBoxMethodShutDownPCfaul == 1)
            Hibernate();
    }
}

void Agent::OverHeatFault() {
    bool opened = false;
    EditState([&](TUpsState& s) {
        if (s.EventOwerHeat)
            return;
        opened = true;
        s.EventOwerHeat = true;
        s.UserCommandToEventOverHeat = 0;
    });
    if (!opened)
        return;
    UpsMainStateUpdate();
    const std::string h = std::to_string(CopyUpsState().Temperature_ / 100);
    LogMessage("Перегрев ИБП!: " + h, "Температура ИБП составила: " + h, 2);
}

void Agent::OverHeatRestore() {
    bool wasOpen = false;
    EditState([&](TUpsState& s) {
        wasOpen = s.EventOwerHeat;
        s.EventOwerHeat = false;
        s.UserCommandToEventOverHeat = 0;
    });
    if (!wasOpen)
        return; // called at nearly every pass; without an event there is nothing to end
    LogMessage("Температура восстановлена. ", "", 2);
    // Only the end of an overheat event frees the latch; clearing it at every call would let the
    // power-fault sequence act again at every pass.
    m_goShutDownOnPowerFault = false;
    UpsMainStateUpdate();
}

void Agent::OverHeatFaultProcess() {
    const TUpsState state = CopyUpsState();
    if (!state.EventOwerHeat || m_goShutDownOnPowerFault)
        return;
    const TUpsSetting setting = CopyUpsSetting();
    const int h = state.Temperature_ / 100;
    // A cancel from a console holds the sequence back for this event.
    if (state.UserCommandToEventOverHeat == 2)
        return;
    if (!(h > setting.SpinEditOverHeatVal || state.UserCommandToEventOverHeat == 1))
        return;
    m_goShutDownOnPowerFault = true;
    LogMessage("- температура ИБП составила: " + std::to_string(h) + " гр.", "", 2);
    RunProgramIfSet(setting.CheckBoxOverHeatRunProg, setting.EditRunBeforeShutDown.Load());
    if (setting.CheckBoxOverHeatWait)
        m_sleeper->SleepMs(setting.SpinEditOverHeatWait * 1000);
    if (setting.CheckBoxOverHeatUPSOff)
        SwitchUpsOffAfterPause(setting.SpinEditPauseBeforeOverHeatUPSOff);
    if (setting.CheckBoxOverHeatShutDownOrHibernate) {
        if (setting.ComboBoxOverHeatShutDownMethod == 0)
            ShutDownCoputer1();
        else if (setting.ComboBoxOverHeatShutDownMethod == 1)
            Hibernate();
    }
}

void Agent::SwitchUpsOffAfterPause(int pauseSeconds) {
    m_device->SetPowerOffTime(pauseSeconds);
    if (UpsConnectType == kConnectModbus)
        m_device->ModBusUPSPowerOffWaitReturn(pauseSeconds, 30);
    else
        m_device->UPSPowerOFFAndReturnWhenACOn();
}

void Agent::RunProgramIfSet(bool enabled, const std::string& fileName) {
    if (enabled && !Trim(fileName).empty())
        ExecuteFile_Log(fileName);
}

void Agent::ExecuteFile_Log(const std::string& fileName) {
    const std::string folder = fileName.find('/') != std::string::npos ? fileName.substr(0, fileName.rfind('/') + 1)
                                                                       : m_programFolder + "/";
    int result = kStarted;
    // The path comes from settings a console may write; only a program nobody else could have
    // placed or changed is started (as root, usually).
    const ProgramCheck check = CheckProgramToStart(fileName, m_programFolder);
    if (check.result != 0) {
        result = check.result;
        std::fprintf(stderr, "nodrik: program \"%s\" not started: %s\n", fileName.c_str(), check.reason.c_str());
    } else if (std::optional<pid_t> pid = SpawnProcess(
                   {fileName.find('/') == std::string::npos ? "./" + fileName : fileName}, folder)) {
        std::thread([p = *pid] { waitpid(p, nullptr, 0); }).detach(); // the agent does not wait for it
    } else {
        result = std::min(errno, 32);
    }
    const std::string r = std::to_string(result);
    LogMessage("Запуск " + fileName + " " + " :" + r, " Результат: " + r, 2);
}

bool Agent::ShutDownCoputer1() {
    if (PlatformId() != 2)
        return false;
    const bool force = IniReadBool(SettingFile, "Harvola", "ForceWindowsShutDown", false);
    const bool accepted = ShutDownComputer(force, SettingFile);
    if (accepted && IniReadBool(SettingFile, "Harvola", "SoundShutDownEvent", true)) {
        Beep(900, 100, SettingFile);
        m_sleeper->SleepMs(100);
        Beep(900, 100, SettingFile);
        LogMessage("- отправлена команда: Выключить ПК. ", "", 2);
    }
    return accepted;
}

bool Agent::SuspendComputer(bool hibernate, bool force, bool disableWakeEvent) {
    return SetSuspendStateDynamic(hibernate, force, disableWakeEvent, SettingFile);
}

void Agent::Hibernate() {
    LogMessage("Гибернация. ", "", 2);
    SuspendComputer(true, false, false);
    RunPlanner();
    LogMessage("Перезапуск планировщика. ", "", 1);
}

} // namespace zentrova

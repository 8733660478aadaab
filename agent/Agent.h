#pragma once
// The agent of one UPS line: start-up from the configuration file, the 500 ms cycle and the
// orderly close. Every other part of the agent works on its fields.
//
// Threads:
//   main   start-up (RunUpsControlProcess, Initialize1) and FormCloseQuery, from main.cpp
//   cycle  every tick of the 500 ms timer: command execution and the state cycle
// What several threads touch: UpsReady and TimersEnable (atomics), UpsState (m_stateMutex) and
// the event log (its own lock).
#include "agent/AgentCommandLine.h"
#include "agent/CycleTimer.h"
#include "agent/UpsDevice.h"
#include "agent/protect/EventLog.h"
#include "shared/Records.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace zentrova {

class Agent {
public:
    enum class RunState { Ended, Inert, Running };

    // programFolder holds Data/; device serves the line (tests pass a stand-in). Without the cycle
    // thread a test drives the ticks itself.
    Agent(std::string programFolder, std::unique_ptr<UpsDevice> device, bool runCycleThread = true);
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // Reads the UPS line N and starts it. Ended: N = 0, nothing was touched.
    RunState RunUpsControlProcess(int lineNumber);
    void FormCloseQuery();

    // One tick of the cycle; returns whether the timer re-arms.
    bool UpsStateAndCmdTimerTimer();

    TUpsState CopyUpsState() const;
    EventLog* Log() { return m_log.get(); }
    const std::string& LogFileName() const { return m_logFileName; }
    bool TimersEnable() const { return m_timersEnable.load(); }
    int StateCyclesRun() const { return m_stateCyclesRun.load(); }

    // Configuration read at start-up.
    int UpsN = 0;
    std::string UpsNum;
    std::string SettingFile;
    std::string IPServer;
    int IPPort = 7050;
    std::string UpsComPortOrIP;
    int UpsConnectType = kConnectSmart;
    std::string SnmpUpsModel;
    std::string AcPass;
    std::string SnmpIniFile;
    std::string Community;
    int Write_Wait_ReadInterval = 250;
    int UpsStateUpdateInterval = 8;

private:
    void Initialize1();
    void UpsCmdTimerTimer();
    void UpsStateTimerTimer();
    void LogMessage(const std::string& subject, const std::string& descr, int importance);

    const std::string m_programFolder;
    std::unique_ptr<UpsDevice> m_device;
    const bool m_runCycleThread;
    std::string m_connectString;
    std::string m_logFileName;

    std::atomic<bool> m_upsReady{false};     // UpsReady: the link to the UPS is up
    std::atomic<bool> m_timersEnable{false}; // TimersEnable: the agent runs; cleared on close
    std::unique_ptr<EventLog> m_log;

    mutable std::mutex m_stateMutex; // guards m_upsState
    TUpsState m_upsState{};

    // Touched by the cycle thread only.
    int m_counterForRunUpdateState = 0;
    int m_counterForFewImportantUpdateState = 0;
    bool m_calibrateState = false;
    bool m_oldCalibrateState = false;
    std::atomic<int> m_stateCyclesRun{0};

    CycleTimer m_upsStateAndCmdTimer;
};

} // namespace zentrova

#pragma once
// The agent of one UPS line: start-up from the configuration file, the 500 ms cycle with its
// state cycle, and the orderly close. Every other part of the agent works on its fields.
//
// Threads:
//   main       start-up (RunUpsControlProcess, Initialize1) and FormCloseQuery, from main.cpp
//   cycle      every tick of the 500 ms timer: command execution and the state cycle, and with
//              them every UPS transaction after start-up
//   serial-rx  bytes the UPS sends between transactions (its signal characters); it opens or
//              closes events only and leaves every transaction to the cycle thread
//   tcp-accept, conn-<peer>  the exchange server: one thread per console connection (conn-idle:
//                            a few wait a while for the next connection)
//   notify     sends the queued notifications (agent/notify/NotifySender.h)
// What several threads touch: UpsReady, TimersEnable and CalibrateState (atomics), UpsState
// (m_stateMutex), UpsSetting (m_settingMutex), the command queue, the client addresses, the event
// log and the serial port (each with its own lock).
#include "agent/AgentCommandLine.h"
#include "agent/CommandQueue.h"
#include "agent/ConnectedHosts.h"
#include "agent/CycleTimer.h"
#include "agent/ExchangeServer.h"
#include "agent/OnlineSnapshot.h"
#include "agent/PlannerTimer.h"
#include "agent/UpsDevice.h"
#include "agent/notify/Notifier.h"
#include "agent/store/EventLog.h"
#include "agent/store/HistoryStore.h"
#include "agent/store/PlannerStore.h"
#include "shared/Records.h"
#include "shared/Sleeper.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zentrova {

class Agent {
public:
    // Refused: the configuration cannot be read safely; nothing was written, standard error says why.
    enum class RunState { Ended, Inert, Running, Refused };

    struct Options {
        std::string programFolder;         // holds Data/
        std::unique_ptr<UpsDevice> device; // a stand-in for tests; otherwise the line's driver
        bool runCycleThread = true;        // without it a test drives the ticks itself
        bool runServer = true;             // without it a test calls Dispatch itself
        Sleeper* sleeper = nullptr;        // the protocol's pauses; null: real sleeps
    };

    explicit Agent(Options options);
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // Reads the UPS line N and starts it. Ended: N = 0, nothing was touched.
    RunState RunUpsControlProcess(int lineNumber);
    void FormCloseQuery();

    // One tick of the cycle; returns whether the timer re-arms.
    bool UpsStateAndCmdTimerTimer();
    // One state cycle.
    void UpsStateTimerTimer();
    // Immediate refresh of the status flags and fast values, for the protective logic.
    void UpsMainStateUpdate();

    // The overheating rule on a temperature in hundredths and the limit in whole degrees: raised
    // from two degrees below the limit (a reading of 0 never raises it), cleared four below.
    static bool OverheatRaises(uint16_t temperature, int limit) {
        int h = temperature / 100;
        return h != 0 && h + 3 > limit;
    }
    static bool OverheatClears(uint16_t temperature, int limit) { return temperature / 100 < limit - 4; }

    // (Re)starts the planner's minute timer; it stays off while no event is planned.
    void RunPlanner();
    bool PlannerArmed() const { return m_plannerTimer.Armed(); }
    PlannerStore* Planner() { return m_planner.get(); }
    HistoryStore* History() { return m_history.get(); }

    // The UPS reports running on battery, or the mains back. Called on the cycle thread between
    // transactions: the event opens or closes and its handling (refresh, program, log row) runs now.
    void PowerFault();
    void PowerRestore();
    // The same reports as the driver sees them in any answer or between transactions: the event
    // opens or closes at once, and its handling waits for the cycle thread, which runs it before
    // the next tick's work, so no request ever comes between the parts of a sequence.
    void PowerSignal(bool fault);

    // Handles an accepted request in place; the server answers it.
    void Dispatch(TExchData& packet);
    // Runs one queued command on the cycle thread.
    void ExecCmd(TUpsCommand& command);

    TUpsState CopyUpsState() const;
    TUpsSetting CopyUpsSetting() const;
    CommandQueue& Commands() { return m_commands; }
    bool ServerRunning() const { return m_server && m_server->Running(); }
    EventLog* Log() { return m_log.get(); }
    Notifier* Notify() { return m_notifier.get(); }
    UpsDevice& Device() { return *m_device; }
    const std::string& LogFileName() const { return m_logFileName; }
    bool TimersEnable() const { return m_timersEnable.load(); }
    bool UpsReady() const { return m_upsReady.load(); }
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
    // [UpsN] Tls: 0 plain only, 1 TLS or plain, 2 TLS only.
    int TlsMode = 0;

private:
    void Initialize1();
    void CreateDriver();
    void UpsCmdTimerTimer();
    bool ReadFastValues(bool withFrequency);
    // One device read whose value is stored only when the device read it: a failed read keeps the
    // field's last good value, and read (when given) says whether the value is a reading of this
    // pass. Only failed status reads take the link down. False when the agent closes.
    template <typename Read, typename Store>
    bool StoreRead(Read read, Store store, std::atomic<bool>* read_ = nullptr);
    void EditState(const std::function<void(TUpsState&)>& edit);
    void LogMessage(const std::string& subject, const std::string& descr, int importance);
    void StartNotifier();
    void SendDataToRegistryForSendaro();
    bool StartServer();
    void StopServer();

    // Exchange handlers.
    void GetUpsList(TExchData& packet);
    void GetUpsState(TExchData& packet);
    void ExecuteCommand(TExchData& packet);
    void SendSettingToCloent(TExchData& packet);
    void WriteSetting(TExchData& packet);

    // Command handlers that need more than one device call.
    void StepParameter(TUpsCommand& command);
    void SetBatteryDate(TUpsCommand& command);
    void SetBatteryHealthToMax();
    void GetNextTimebeforeShutDownUPS(TUpsCommand& command);
    void UserActionOnPowerFaultOrPlannerEvent(uint8_t answer);
    void SendTestMail();

    // The protective logic: events opened and closed by the UPS's reports, and the sequences that
    // act on them (AgentProtection.cpp).
    void OverHeatFault();
    void OverHeatRestore();
    void PowerFaultProcess();
    void OverHeatFaultProcess();
    void Hibernate();
    bool ShutDownCoputer1();
    bool SuspendComputer(bool hibernate, bool force, bool disableWakeEvent);
    // Starts a program (never through a shell) in its own folder and logs the outcome.
    void ExecuteFile_Log(const std::string& fileName);
    void RunProgramIfSet(bool enabled, const std::string& fileName);
    void SwitchUpsOffAfterPause(int pauseSeconds);

    // The planner and the history store (AgentPlanner.cpp).
    void PlannerTimerTimer();
    void RunPlannerEvent(uint8_t event);
    void PlannerEventProcess();
    void ShutDownByPlanner();
    void AddPoint(const TUpsDiagramPoint& point);

    const std::string m_programFolder;
    std::unique_ptr<UpsDevice> m_device;
    const bool m_runCycleThread;
    const bool m_runServer;
    Sleeper m_realSleeper;
    Sleeper* m_sleeper;
    std::string m_connectString;
    std::string m_logFileName;

    std::atomic<bool> m_upsReady{false};       // UpsReady: the link to the UPS is up
    std::atomic<bool> m_timersEnable{false};   // TimersEnable: the agent runs; cleared on close
    std::atomic<bool> m_calibrateState{false}; // CalibrateState: a calibration is believed running
    std::unique_ptr<EventLog> m_log;
    std::unique_ptr<OnlineSnapshot> m_snapshot;
    std::unique_ptr<Notifier> m_notifier; // mail settings, gate and sender thread

    mutable std::mutex m_stateMutex; // guards m_upsState
    TUpsState m_upsState{};
    mutable std::mutex m_settingMutex; // guards m_upsSetting, replaced whole by clients
    TUpsSetting m_upsSetting{};

    CommandQueue m_commands;
    ConnectedHosts m_connectedHosts;
    std::unique_ptr<ExchangeServer> m_server;
    std::shared_ptr<TlsServerContext> m_tlsContext; // loaded at start-up when TlsMode is not 0

    // Touched by the cycle thread only.
    int m_counterForRunUpdateState = 0;
    int m_counterForFewImportantUpdateState = 0;
    bool m_oldCalibrateState = false;
    std::atomic<int> m_stateCyclesRun{0};
    // A lost link or a failed connection was logged: the next connection logs the return once.
    std::atomic<bool> m_linkLossLogged{false};
    // Whether the charge and the temperature in the state were read by their last read: the rules
    // that decide on them wait for a value really read, the others go on. Written by the cycle
    // thread, read by the protective rules.
    std::atomic<bool> m_chargeRead{false};
    std::atomic<bool> m_temperatureRead{false};

    // The latch of the protective sequences: once one has acted, neither acts again until the
    // event that started it ends. Touched by the cycle thread and the serial receive thread.
    std::atomic<bool> m_goShutDownOnPowerFault{false};
    std::atomic<TDateTime> m_startTimeWorkOnBattery{0};

    // Power events opened or closed and not yet handled, in the order they happened; handled only
    // on the cycle thread (RunPendingPowerEvents).
    struct PendingPowerEvent {
        bool fault;
        bool wasOpen;
    };
    bool OpenPowerFault();
    void ClosePowerFault();
    void RunPendingPowerEvents();
    std::mutex m_pendingPowerMutex; // guards m_pendingPowerEvents
    std::vector<PendingPowerEvent> m_pendingPowerEvents;
    // Counts the driver's signals, so a status read before one is not taken as newer than it.
    std::atomic<unsigned> m_powerSignals{0};

    std::unique_ptr<PlannerStore> m_planner;
    std::unique_ptr<HistoryStore> m_history;
    // Milliseconds an open planner event has waited for an answer, counted by state passes.
    std::atomic<int> m_waitUserOnPlannerDialog{0};
    PlannerTimer m_plannerTimer{[this] { PlannerTimerTimer(); }};

    CycleTimer m_upsStateAndCmdTimer;
};

} // namespace zentrova

/*
 * Runs one UPS line: RunUpsControlProcess checks the configuration file and reads the line's
 * address, port, connect string, password and TLS mode, and Initialize1 then resets the shared
 * state, opens the event log, snapshot, notifier, planner and history stores, connects the driver
 * and starts the cycle timer and the exchange server. Each 500 ms tick handles pending power
 * events, then queued commands, and every UpsStateUpdateInterval ticks a state cycle that reads
 * status flags and values into the mutex-guarded state before the protective and planner rules
 * run. FormCloseQuery and the destructor stop the server, clear the enable flag and stop the
 * timers before the device goes.
 */
#include "agent/Agent.h"

#include "agent/store/SettingsStore.h"
#include "agent/ups/DriverFactory.h"
#include "shared/ConfigCheck.h"
#include "shared/ConfiguredLines.h"
#include "shared/Cp1251.h"
#include "shared/ExchangePayloads.h"
#include "shared/FileIo.h"
#include "shared/IniHelpers.h"
#include "shared/SerialPort.h"
#include "shared/TextUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zentrova {
namespace {

// Tick period of the cycle timer; with the default UpsStateUpdateInterval of 8 a state cycle runs
// every 8 × 500 ms = 4 s.
constexpr auto kCyclePeriod = std::chrono::milliseconds(500);
constexpr const char* kLinkLost = "Потеряна связь с ИБП"; // the drivers' lost-link row

// Hundredths and whole units are stored rounded half to even. A value the UPS reports as missing
// (-1) cannot be held by an unsigned field; it is stored as 0 rather than wrapping to 65535.
uint16_t RoundWord(double v) {
    // Out-of-range values are clamped, not wrapped: a missing reading of -1 scaled by 100 gives
    // -100 and is stored as 0, and 700 V scaled by 100 gives 70000 and is stored as 65535.
    return static_cast<uint16_t>(std::clamp(std::nearbyint(v), 0.0, 65535.0));
}

} // namespace

// A null sleeper in the options falls back to the agent's own real sleeper; the cycle timer is
// only built here and is started by Initialize1.
Agent::Agent(Options options)
    : m_programFolder(std::move(options.programFolder)), m_device(std::move(options.device)),
      m_runCycleThread(options.runCycleThread), m_runServer(options.runServer),
      m_sleeper(options.sleeper ? options.sleeper : &m_realSleeper), m_upsStateAndCmdTimer("cycle", kCyclePeriod) {}

// The server stops first so consoles no longer reach Dispatch; clearing m_timersEnable before
// waiting on the cycle timer makes a running tick return false, so it does not re-arm.
Agent::~Agent() {
    StopServer();
    m_plannerTimer.Stop();
    m_timersEnable = false;
    m_upsStateAndCmdTimer.Stop(std::chrono::seconds(5));
    m_device.reset(); // stops the driver's receive thread before the log and state go
}

Agent::RunState Agent::RunUpsControlProcess(int lineNumber) {
    SettingFile = m_programFolder + "/Data/Tessbar.ini";
    UpsN = lineNumber;
    if (UpsN < 1)
        return RunState::Ended;
    const std::string section = "Ups" + std::to_string(UpsN);
    if (const std::string problem = CheckConfiguration(SettingFile, section); !problem.empty()) {
        std::fprintf(stderr, "nodrik: %s\n", problem.c_str());
        return RunState::Refused;
    }
    RemoveStaleTemporaries(m_programFolder + "/Data"); // left by a replacement a kill interrupted
    using Key = ConfiguredLines::Key;
    // The address, port and connect string of the line come from one read of the settings file.
    const ConfiguredLine line =
        ConfiguredLines::ReadCompleting(SettingFile, UpsN, {Key::Address, Key::Port, Key::Connect});
    IPServer = line.address;
    IPPort = line.port;
    m_connectString = line.connect;

    // The connect string decides the driver type and the port or address used for the log and
    // store file names.
    ConnectTarget target = ParseConnectString(m_connectString);
    UpsConnectType = target.connectType;
    UpsComPortOrIP = target.comPortOrIP;
    SnmpUpsModel = target.snmpModel;
    if (target.inert)
        return RunState::Inert; // an SNMP line must name its model family; nothing runs without it

    // An empty password only warns on standard error; the line still starts.
    AcPass = ConfiguredLines::ReadCompleting(SettingFile, UpsN, {Key::Password}).storedPass;
    if (AcPass.empty())
        std::fprintf(stderr,
                     "nodrik: line %d has no access password: any console that reaches %s:%d can read and change "
                     "this line's settings. Set one with tessbar or zentrovactl (see README) and restart the line.\n",
                     UpsN, IPServer.empty() ? "*" : IPServer.c_str(), IPPort);
    // Anything above 2 is taken as the strictest setting rather than as plain.
    TlsMode = line.Tls <= 0 ? 0 : std::min(line.Tls, 2);
    // TLS files are loaded only when a server will run, and a failed load refuses the line instead
    // of falling back to plain connections. A file value of Tls=5 is taken as 2.
    if (TlsMode != 0 && m_runServer) {
        std::string problem;
        m_tlsContext =
            TlsServerContext::Load(TlsIdentity::FilesOfLine(SettingFile, UpsN, m_programFolder + "/Data"), problem);
        if (!m_tlsContext) {
            std::fprintf(stderr, "nodrik: line %d takes TLS connections (Tls=%d), but %s.\n", UpsN, TlsMode,
                         problem.c_str());
            return RunState::Refused;
        }
    }
    // UpsNum is set only once every check has passed; Initialize1 uses it for the settings section
    // and the notifier.
    UpsNum = section;
    Initialize1();
    return RunState::Running;
}

// Order matters here: the log exists before the driver connects, because the driver's callbacks
// and a failed connection write to it, and the notifier hooks into that log.
void Agent::Initialize1() {
    m_upsReady = false;
    EditState([this](TUpsState& s) {
        s = TUpsState{};
        s.UpsConnectType = static_cast<uint8_t>(UpsConnectType);
    });
    {
        std::lock_guard lock(m_settingMutex);
        m_upsSetting.UpsSettingReady = false;
    }
    m_counterForRunUpdateState = 0;
    m_counterForFewImportantUpdateState = 0;
    m_calibrateState = false;
    m_oldCalibrateState = false;
    m_connectedHosts.Clear();
    m_goShutDownOnPowerFault = false;
    m_startTimeWorkOnBattery = Now();

    // The log name is built from the port and the server port, so two lines on different ports get
    // separate logs.
    m_logFileName = m_programFolder + "/Data/" + LogFileNameFor(UpsComPortOrIP, IPPort);
    m_log = std::make_unique<EventLog>(m_logFileName, m_upsReady);
    m_snapshot = std::make_unique<OnlineSnapshot>(m_programFolder + "/Data", UpsN);

    SnmpIniFile = m_programFolder + "/Data/upssnmp.ini";
    Community = IniReadString(SettingFile, "Harvola", "Community", "public");
    Write_Wait_ReadInterval = IniReadInteger(SettingFile, "Harvola", "Write_Wait_ReadInterval", 250);
    UpsStateUpdateInterval = IniReadInteger(SettingFile, "Harvola", "UpsStateUpdateInterval", 8);

    // A device given in the options is kept; only otherwise is the driver built from the
    // configuration read above.
    if (!m_device)
        CreateDriver();
    // With an empty connect string the line stays not ready, and the state cycle never retries the
    // connection because it needs the same string.
    if (!m_connectString.empty()) {
        m_upsReady = m_device->ConnectToUPS();
        m_linkLossLogged = !m_upsReady; // the failed attempt logged why; the first success says so
    }

    // Clients replace the settings whole, so the new copy is swapped in under the settings lock.
    TUpsSetting setting = ReadSetting(SettingFile, UpsNum);
    {
        std::lock_guard lock(m_settingMutex);
        m_upsSetting = setting;
    }
    StartNotifier();
    auto report = [this](const std::string& s, const std::string& d, int i) { LogMessage(s, d, i); };
    const std::string dataName = FileNamePart(UpsComPortOrIP);
    // Store names follow the port: "LR:/dev/ttyS0" becomes "LR__dev_ttyS0", giving
    // Data/EventsLR__dev_ttyS0.dat.
    m_planner = std::make_unique<PlannerStore>(m_programFolder + "/Data/Events" + dataName + ".dat", Now, report);
    m_planner->LoadEventsFromFile();
    m_history = std::make_unique<HistoryStore>(m_programFolder + "/Data/DiagrData" + dataName + ".dat", report);
    m_history->LoadDiagram();

    // Asked in this order (model, serial, date), and before the cycle thread owns the link.
    std::string model, serial, date;
    if (m_upsReady) {
        model = m_device->GetModel();
        serial = m_device->GetUPSSerial();
        date = m_device->GetUPSDateP();
    }

    // The flag is set before the timer starts, so the first tick returns true and the timer
    // re-arms.
    m_timersEnable = true;
    if (m_runCycleThread)
        m_upsStateAndCmdTimer.Start([this] { return UpsStateAndCmdTimerTimer(); });

    // The planner timer starts only when the link is up at start-up.
    if (m_upsReady)
        RunPlanner();

    if (m_upsReady) {
        EditState([](TUpsState& s) { s.UPSReady = true; });
        LogMessage(std::string("Zentrova v") + ZENTROVA_VERSION + " на " + UpsComPortOrIP + " запущено.", "", 1);
        LogMessage("Связь с ИБП на порте " + UpsComPortOrIP + " установлена", "", 1);
        LogMessage("ИБП: " + model + " SN: " + serial + "  " + date, "", 1);
    } else {
        LogMessage("ИБП не готов.", "", 1);
    }

    // Without a server, UpsServerReady stays false and start-up ends here.
    if (!m_runServer)
        return;
    const std::string endpoint = IPServer + ":" + std::to_string(IPPort);
    if (!StartServer()) {
        LogMessage("Не удается установить TCP сервер. ", "Не удается установить сервер на " + endpoint, 3);
        // Consoles cannot reach a line whose agent does not listen, while it still protects the
        // computer: said where the administrator looks, with the address as it stands in the file.
        std::fprintf(stderr, "nodrik: line %s cannot listen for consoles on \"%s\" port %d: %s\n", UpsNum.c_str(),
                     VisibleText(IPServer).c_str(), IPPort, m_server ? m_server->StartError().c_str() : "");
    } else {
        EditState([](TUpsState& s) { s.UpsServerReady = true; });
        LogMessage("TCP cервер запущен. ", "Cервер на " + endpoint + " запущен.", 1);
    }
}

// The server object is built once and reused when it is started again; it gets the password in
// CP1251 and TlsMode, which was already limited to 0 to 2.
bool Agent::StartServer() {
    if (!m_server) {
        ExchangeServer::Callbacks callbacks;
        callbacks.dispatch = [this](TExchData& packet) { Dispatch(packet); };
        callbacks.log = [this](const std::string& s, const std::string& d, int i) { LogMessage(s, d, i); };
        m_server = std::make_unique<ExchangeServer>(Utf8ToCp1251(AcPass), m_connectedHosts, std::move(callbacks));
        m_server->SetTls(static_cast<ExchangeServer::TlsMode>(TlsMode), m_tlsContext);
    }
    return m_server->Start(IPServer, IPPort);
}

void Agent::StopServer() {
    if (m_server)
        m_server->Stop();
}

// The driver reaches the agent only through these callbacks. Power reports go through PowerSignal,
// so their handling waits for the cycle thread, and the pause before turning the UPS off is read
// from a fresh settings copy at each call, so it follows later client changes.
void Agent::CreateDriver() {
    DriverContext ctx;
    ctx.connectType = UpsConnectType;
    ctx.portName = UpsComPortOrIP;
    ctx.settingFile = SettingFile;
    ctx.writeWaitReadInterval = Write_Wait_ReadInterval;
    ctx.upsReady = &m_upsReady;
    ctx.calibrateState = &m_calibrateState;
    ctx.sleeper = m_sleeper;
    ctx.log = [this](const std::string& s, const std::string& d, int i) { LogMessage(s, d, i); };
    ctx.editState = [this](const std::function<void(TUpsState&)>& edit) { EditState(edit); };
    ctx.powerFault = [this] { PowerSignal(true); };
    ctx.powerRestore = [this] { PowerSignal(false); };
    ctx.connected = [this] { m_log->ResetSendedMessage(); };
    ctx.pauseBeforeUpsTurnOff = [this] { return static_cast<int>(CopyUpsSetting().SpinEditPauseBeforeUPSTurnOff); };
    SnmpLine snmp;
    snmp.connectString = m_connectString;
    snmp.community = Community;
    snmp.oidTableFile = SnmpIniFile;
    snmp.upsN = UpsN;
    m_device = CreateUpsDevice(std::move(ctx), snmp);
}

// Returns whether the cycle timer re-arms; after a close request it returns false. With an
// interval of 8 the state cycle runs on every eighth tick, and with an interval of 1 or less on
// every tick.
bool Agent::UpsStateAndCmdTimerTimer() {
    RunPendingPowerEvents(); // the refresh a signal character asked for comes first
    UpsCmdTimerTimer();
    if (++m_counterForRunUpdateState >= UpsStateUpdateInterval) {
        UpsStateTimerTimer();
        m_counterForRunUpdateState = 0;
    }
    return m_timersEnable.load();
}

void Agent::UpsCmdTimerTimer() {
    m_commands.ExecuteCmds([this](TUpsCommand& command) { ExecCmd(command); });
    m_commands.DeleteOldCmds();
}

// A read counts as good only if the device's failed-read counter did not change during it. The
// store lambda runs under the state mutex. The return value reports whether the agent still runs,
// not whether the read succeeded.
template <typename Read, typename Store>
bool Agent::StoreRead(Read read, Store store, std::atomic<bool>* read_) {
    const unsigned failedBefore = m_device->FailedReads();
    auto value = read();
    // What the device returns for a read that got no answer is its neutral value, not the UPS's:
    // the field keeps its last good value. One lost answer on a busy machine is no lost link (only
    // the status reads decide that), so the line stays ready; the rules that decide on this very
    // value wait until it is read again.
    const bool ok = m_device->FailedReads() == failedBefore;
    if (ok)
        EditState([&](TUpsState& s) { store(s, value); });
    if (read_)
        *read_ = ok;
    // After each read the close request is honoured, so closing never waits for a whole cycle.
    return m_timersEnable.load();
}

bool Agent::ReadFastValues(bool withFrequency) {
    UpsDevice& d = *m_device;
    if (!StoreRead([&] { return d.GetVoltage(); }, [](TUpsState& s, double v) { s.InVoltage_ = RoundWord(v * 100); }))
        return false;
    if (!StoreRead([&] { return d.GetLoading(); }, [](TUpsState& s, double v) { s.Loading_ = RoundWord(v * 100); }))
        return false;
    if (!StoreRead([&] { return d.GetMaxTimeWork(); }, [](TUpsState& s, double v) { s.MaxTimeWork = RoundWord(v); }))
        return false;
    if (!StoreRead([&] { return d.GetBatteryCharge(); }, [](TUpsState& s, double v) { s.BatteryCharge = RoundWord(v); },
                   &m_chargeRead))
        return false;
    if (!StoreRead([&] { return d.GetBatteryVoltage(); },
                   [](TUpsState& s, double v) { s.BatteryVoltage = RoundWord(v * 100); }))
        return false;
    if (!StoreRead([&] { return d.GetTemperature(); },
                   [](TUpsState& s, double v) { s.Temperature_ = RoundWord(v * 100); }, &m_temperatureRead))
        return false;
    if (!StoreRead([&] { return d.GetFaulInfo(); }, [](TUpsState& s, uint8_t v) { s.FaulInfo = v; }))
        return false;
    if (withFrequency &&
        !StoreRead([&] { return d.GetFrequency(); }, [](TUpsState& s, double v) { s.Frequency = RoundWord(v); }))
        return false;
    return StoreRead([&] { return d.GetOutVoltage(); },
                     [](TUpsState& s, double v) { s.OutVoltage_ = RoundWord(v * 100); });
}

// The link is retried on each state cycle while it is down. While it stays down the cycle returns
// before the protective and planner rules run.
void Agent::UpsStateTimerTimer() {
    ++m_stateCyclesRun;
    if (!m_upsReady && !m_connectString.empty()) {
        m_upsReady = m_device->ConnectToUPS();
        if (!m_upsReady)
            m_linkLossLogged = true; // a failed connection always logs why
        else if (m_linkLossLogged.exchange(false))
            LogMessage("Связь с ИБП на порте " + UpsComPortOrIP + " установлена", "", 1);
    }
    if (!m_upsReady)
        return;

    UpsDevice& d = *m_device;
    // Steps that end early still leave the protective logic its turn below.
    [&] {
        // The signal count is taken before the status read, so a driver signal that arrives during
        // the read can be detected.
        const unsigned signalsBefore = m_powerSignals.load();
        TStatus st = d.GetStatus();
        // A status read that failed (the driver cleared the link) gives no flags: the last ones read
        // stay, and nothing is read after it.
        if (!m_upsReady)
            return;
        bool eventPowerFault = false;
        EditState([&](TUpsState& s) {
            s.LedPowerOk = st.L[3];
            eventPowerFault = s.EventPowerFault;
        });
        // A status read before a signal character arrived does not close the event it opened.
        if (st.L[3] && eventPowerFault && signalsBefore == m_powerSignals.load())
            PowerRestore();
        EditState([&](TUpsState& s) {
            s.LedOnBattery = st.L[4];
            s.LedCalibration = st.L[0];
        });
        // Calibration is latched while the flag is set. On the falling edge the end is logged,
        // then after a one-second pause the battery health is read again.
        if (st.L[0])
            m_calibrateState = true;

        if (m_oldCalibrateState && !st.L[0]) {
            m_calibrateState = false;
            LogMessage("Процесс калибровки завершен ", "", 2);
            m_sleeper->SleepMs(1000);
            StoreRead([&] { return d.GetBatteryHealth(); }, [](TUpsState& s, uint8_t v) { s.BatteryHealth = v; });
        }
        m_oldCalibrateState = m_calibrateState;

        // False means the agent is closing, so the remaining flags and slower reads are skipped.
        if (!ReadFastValues(false))
            return;

        EditState([&](TUpsState& s) {
            s.LedLoBattery = st.L[6];
            s.LedSmartTrim = st.L[1];
            s.LedSmartBoost = st.L[2];
            s.LedOverLoad = st.L[5];
            s.LedReplaceBattery = st.L[7];
        });

        // The limit is in whole degrees and the temperature in hundredths. With a limit of 40, a
        // reading of 3850 (38 degrees) raises because 38 + 3 > 40, and the fault clears only below
        // 36 degrees. Neither rule acts unless this pass really read the temperature.
        const uint16_t temperature = CopyUpsState().Temperature_;
        const int limit = CopyUpsSetting().SpinEditOverHeatVal;
        if (m_temperatureRead && OverheatRaises(temperature, limit))
            OverHeatFault();
        if (m_temperatureRead && OverheatClears(temperature, limit))
            OverHeatRestore();

        // The counter runs from 0 to 7, so this slower group runs on every eighth state cycle, the
        // first one included; with the default interval that is every 64 ticks, or 32 s.
        if (m_counterForFewImportantUpdateState == 0) {
            // These build store lambdas from member pointers, so each field needs one line.
            auto word = [](uint16_t TUpsState::*field) {
                return [field](TUpsState& s, double v) { s.*field = RoundWord(v); };
            };
            auto code = [](uint8_t TUpsState::*field) { return [field](TUpsState& s, uint8_t v) { s.*field = v; }; };
            // The chain stops at the first false, which only happens when the agent is closing.
            if (!StoreRead([&] { return d.GetFrequency(); }, word(&TUpsState::Frequency)) ||
                !StoreRead([&] { return d.GetHiFaulVoltage(); }, word(&TUpsState::HiFaulVoltage)) ||
                !StoreRead([&] { return d.GetLoFaulVoltage(); }, word(&TUpsState::LoFaulVoltage)) ||
                !StoreRead([&] { return d.GetSelfTestInterval(); }, code(&TUpsState::SelfTest)) ||
                !StoreRead([&] { return d.GetSoundDelay(); }, code(&TUpsState::SoundAlarm)) ||
                !StoreRead([&] { return d.GetChargeForPowerOn(); }, word(&TUpsState::ChargeForPowerOn)) ||
                !StoreRead([&] { return d.GetPowerOnDelay(); }, word(&TUpsState::PowerOnDelay)) ||
                !StoreRead([&] { return d.GetFaulSensibility(); }, code(&TUpsState::FaulSensibility)) ||
                !StoreRead([&] { return d.GetFullDischargeAlarm(); },
                           [](TUpsState& s, uint16_t v) { s.FullDischargeAlarm = v; }))
                return;

            // The close request is not checked between the texts and the health.
            StoreRead([&] { return d.GetUPSDateP(); }, [](TUpsState& s, const std::string& t) { s.CrDate.Store(t); });
            // The pauses go through the sleeper, so a test sleeper can skip them.
            m_sleeper->SleepMs(100);
            StoreRead([&] { return d.GetUPSBatChDate(); },
                      [](TUpsState& s, const std::string& t) { s.BatChDate.Store(t); });
            m_sleeper->SleepMs(100);
            StoreRead([&] { return d.GetUPSSerial(); },
                      [](TUpsState& s, const std::string& t) { s.SerialUPS.Store(t); });
            m_sleeper->SleepMs(100);
            StoreRead([&] { return d.GetBatteryHealth(); }, [](TUpsState& s, uint8_t v) { s.BatteryHealth = v; });
            m_sleeper->SleepMs(100);
            // Only the first carriage-return-separated field of the trimmed answer is kept as the
            // model.
            StoreRead([&] { return d.GetModel(); },
                      [](TUpsState& s, const std::string& t) { s.UpsModel.Store(SplitField(Trim(t), 1, '\r')); });
        }

        // The diagram point, the ready flag and the snapshot come only from a pass that reached
        // this point.
        AddPoint(MakeDiagramPoint(CopyUpsState(), Now()));
        EditState([](TUpsState& s) { s.DataInUpsStateIsReady = true; });
        SendDataToRegistryForSendaro();
    }();

    RunPendingPowerEvents(); // an event opened during this cycle is logged before anything acts on it
    PowerFaultProcess();
    OverHeatFaultProcess();
    PlannerEventProcess();
    // Wraps 8 back to 0, so the slower group's counter stays between 0 and 7.
    if (++m_counterForFewImportantUpdateState > 7)
        m_counterForFewImportantUpdateState = 0;
}

// Stores all eight flags at once, then reads the fast values including frequency. If the status
// read drops the link, nothing is stored.
void Agent::UpsMainStateUpdate() {
    if (!m_upsReady)
        return;
    TStatus st = m_device->GetStatus();
    if (!m_upsReady)
        return; // no flags from a failed status read
    EditState([&](TUpsState& s) {
        s.LedPowerOk = st.L[3];
        s.LedOnBattery = st.L[4];
        s.LedCalibration = st.L[0];
        s.LedLoBattery = st.L[6];
        s.LedSmartTrim = st.L[1];
        s.LedSmartBoost = st.L[2];
        s.LedOverLoad = st.L[5];
        s.LedReplaceBattery = st.L[7];
    });
    ReadFastValues(true);
}

void Agent::SendDataToRegistryForSendaro() {
    TUpsState state = CopyUpsState();
    if (UpsN == 0 || !state.DataInUpsStateIsReady || !m_snapshot)
        return;
    m_snapshot->Write(state, Now());
}

// The close runs in this order: the server stops, the flag is cleared, 200 ms of real sleep let a
// running tick finish its read, the timers stop, planner events are saved, the device closes, and
// the notifier is given up to 5 s.
void Agent::FormCloseQuery() {
    StopServer();
    m_timersEnable = false;
    // Lets a running tick see the cleared flag and finish its current device read.
    for (int i = 0; i < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m_upsStateAndCmdTimer.Stop(std::chrono::seconds(2));
    m_plannerTimer.Stop();
    if (m_planner)
        m_planner->SaveEventsToFile(true);
    if (m_device)
        m_device->Close();
    if (m_notifier)
        m_notifier->Stop(std::chrono::seconds(5)); // queued notifications get a short while to go out
}

// The caller gets a copy; later changes by clients do not affect it.
TUpsSetting Agent::CopyUpsSetting() const {
    std::lock_guard lock(m_settingMutex);
    return m_upsSetting;
}

TUpsState Agent::CopyUpsState() const {
    std::lock_guard lock(m_stateMutex);
    return m_upsState;
}

// The edit runs while m_stateMutex is held. Because std::mutex is not recursive, an edit must not
// call CopyUpsState or EditState.
void Agent::EditState(const std::function<void(TUpsState&)>& edit) {
    std::lock_guard lock(m_stateMutex);
    edit(m_upsState);
}

// The context lambda takes a fresh state copy for each message. The log hook is installed after
// the mail settings are read, and from then on every logged row reaches the notifier.
void Agent::StartNotifier() {
    Notifier::Options options;
    options.settingFile = SettingFile;
    options.section = UpsNum;
    options.context = [this] {
        MessageContext c;
        c.ipServer = IPServer;
        c.ipPort = IPPort;
        c.upsComPortOrIP = UpsComPortOrIP;
        c.state = CopyUpsState();
        return c;
    };
    options.logRowCount = [this] { return m_log->RowCount(); };
    options.rowTexts = [this](long long newest, int count) { return m_log->RowTexts(newest, count); };
    m_notifier = std::make_unique<Notifier>(std::move(options));
    m_notifier->ReadMailSetting();
    m_log->SetNotifyHook([this](const std::string& s, const std::string& d, int i) { m_notifier->OnLogged(s, d, i); });
}

// When the lost-link row is logged, the flag is set, so the next successful connection in the
// state cycle logs the restored link once.
void Agent::LogMessage(const std::string& subject, const std::string& descr, int importance) {
    if (subject == kLinkLost)
        m_linkLossLogged = true;
    m_log->LogMessage(subject, descr, importance);
}

} // namespace zentrova

#include "agent/Agent.h"

#include "shared/IniHelpers.h"

namespace zentrova {
namespace {

constexpr auto kCyclePeriod = std::chrono::milliseconds(500);

} // namespace

Agent::Agent(std::string programFolder, std::unique_ptr<UpsDevice> device, bool runCycleThread)
    : m_programFolder(std::move(programFolder)), m_device(std::move(device)), m_runCycleThread(runCycleThread),
      m_upsStateAndCmdTimer("cycle", kCyclePeriod) {
    if (!m_device)
        m_device = std::make_unique<NoUpsDevice>();
}

Agent::~Agent() { m_upsStateAndCmdTimer.Stop(std::chrono::seconds(5)); }

Agent::RunState Agent::RunUpsControlProcess(int lineNumber) {
    SettingFile = m_programFolder + "/Data/Tessbar.ini";
    UpsN = lineNumber;
    if (UpsN < 1)
        return RunState::Ended;
    const std::string section = "Ups" + std::to_string(UpsN);
    IPServer = IniReadString(SettingFile, section, "UPSserverIP", "");
    IPPort = IniReadInteger(SettingFile, section, "UDPport", 7050);
    m_connectString = IniReadString(SettingFile, section, "ComPort", "");

    ConnectTarget target = ParseConnectString(m_connectString);
    UpsConnectType = target.connectType;
    UpsComPortOrIP = target.comPortOrIP;
    SnmpUpsModel = target.snmpModel;
    if (target.inert)
        return RunState::Inert; // an SNMP line must name its model family; nothing runs without it

    AcPass = IniReadString(SettingFile, section, "AcPass", "");
    UpsNum = section;
    Initialize1();
    return RunState::Running;
}

void Agent::Initialize1() {
    m_upsReady = false;
    {
        std::lock_guard lock(m_stateMutex);
        m_upsState = TUpsState{};
        m_upsState.UpsConnectType = static_cast<uint8_t>(UpsConnectType);
    }
    m_counterForRunUpdateState = 0;
    m_counterForFewImportantUpdateState = 0;
    m_calibrateState = m_oldCalibrateState = false;

    m_logFileName = m_programFolder + "/Data/" + LogFileNameFor(UpsComPortOrIP, IPPort);
    m_log = std::make_unique<EventLog>(m_logFileName, m_upsReady);

    SnmpIniFile = m_programFolder + "/Data/upssnmp.ini";
    Community = IniReadString(SettingFile, "Harvola", "Community", "public");
    Write_Wait_ReadInterval = IniReadInteger(SettingFile, "Harvola", "Write_Wait_ReadInterval", 250);
    UpsStateUpdateInterval = IniReadInteger(SettingFile, "Harvola", "UpsStateUpdateInterval", 8);

    if (!m_connectString.empty())
        m_upsReady = m_device->ConnectToUPS();

    m_timersEnable = true;
    if (m_runCycleThread)
        m_upsStateAndCmdTimer.Start([this] { return UpsStateAndCmdTimerTimer(); });

    if (m_upsReady) {
        {
            std::lock_guard lock(m_stateMutex);
            m_upsState.UPSReady = true;
        }
        LogMessage(std::string("Zentrova v") + ZENTROVA_VERSION + " на " + UpsComPortOrIP + " запущено.", "", 1);
        LogMessage("Связь с ИБП на порте " + UpsComPortOrIP + " установлена", "", 1);
        LogMessage("ИБП: " + m_device->GetModel() + " SN: " + m_device->GetUPSSerial() + "  " +
                       m_device->GetUPSDateP(),
                   "", 1);
    } else {
        LogMessage("ИБП не готов.", "", 1);
    }
}

bool Agent::UpsStateAndCmdTimerTimer() {
    UpsCmdTimerTimer();
    if (++m_counterForRunUpdateState >= UpsStateUpdateInterval) {
        UpsStateTimerTimer();
        m_counterForRunUpdateState = 0;
    }
    return m_timersEnable.load();
}

void Agent::UpsCmdTimerTimer() {}

void Agent::UpsStateTimerTimer() { ++m_stateCyclesRun; }

void Agent::FormCloseQuery() {
    m_timersEnable = false;
    // Lets a running tick see the cleared flag and finish its current device read.
    for (int i = 0; i < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m_upsStateAndCmdTimer.Stop(std::chrono::seconds(2));
}

TUpsState Agent::CopyUpsState() const {
    std::lock_guard lock(m_stateMutex);
    return m_upsState;
}

void Agent::LogMessage(const std::string& subject, const std::string& descr, int importance) {
    m_log->LogMessage(subject, descr, importance);
}

} // namespace zentrova

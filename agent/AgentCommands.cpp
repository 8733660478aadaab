// The agent's exchange handlers and its queued UPS commands.
#include "agent/Agent.h"
#include "agent/store/SettingsStore.h"
#include "shared/ConfiguredLines.h"
#include "shared/ExchangePayloads.h"
#include "shared/TextUtils.h"
#include "shared/UpsSettingFields.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace zentrova {
namespace {

// True only when SizeData equals the record's exact size. Each handler checks this before copying,
// so a payload of any other size is left as it arrived and goes back unchanged.
template <typename Record>
bool PayloadIs(const TExchData& packet) {
    return packet.SizeData == static_cast<int32_t>(sizeof(Record));
}

// Copies the record out of the Data bytes with memcpy instead of casting a pointer, so the
// alignment of Data inside the packet does not matter. Callers check PayloadIs first.
template <typename Record>
Record FromPayload(const TExchData& packet) {
    Record r;
    std::memcpy(&r, packet.Data, sizeof r);
    return r;
}

// Overwrites the start of Data with the record and leaves SizeData as the request set it, so the
// answer keeps the size the request was checked against.
template <typename Record>
void ToPayload(TExchData& packet, const Record& r) {
    std::memcpy(packet.Data, &r, sizeof r);
}

uint16_t RoundToWord(double v) {
    return static_cast<uint16_t>(std::clamp(std::nearbyint(v), 0.0, 65535.0));
}

} // namespace

// Picks the handler by Command. Each handler writes its answer into the same packet, and the
// exchange server sends that packet back. An unknown Command leaves the packet as it came.
void Agent::Dispatch(TExchData& packet) {
    switch (packet.Command) {
    case kCmdGetUpsList:
        GetUpsList(packet);
        break;
    case kCmdGetUpsState:
        GetUpsState(packet);
        break;
    case kCmdExecuteCommand:
        ExecuteCommand(packet);
        break;
    case kCmdGetSetting:
        SendSettingToCloent(packet);
        break;
    case kCmdWriteSetting:
        WriteSetting(packet);
        break;
    case kCmdGetLogLine:
        // These requests hand the raw payload and its declared size to the log, planner, history
        // or notifier object rather than a copied record.
        m_log->GetLogLine(packet.Data, packet.SizeData);
        break;
    case kCmdClearLog:
        m_log->ClearLog();
        break;
    case kCmdGetEvents:
        m_planner->SendUpsEventToClient(packet.Data, packet.SizeData);
        break;
    case kCmdPutEvents:
        // The planner timer is re-armed only when PutEventFromClient returns true, so its first
        // delay is recomputed from the new event list.
        if (m_planner->PutEventFromClient(packet.Data, packet.SizeData))
            RunPlanner();
        break;
    case kCmdGetDiagramPoints:
        m_history->SendUpsDagramPoints(packet.Data, packet.SizeData);
        break;
    case kCmdGetMailSetting:
        m_notifier->SendMailSettingToClient(packet);
        break;
    case kCmdWriteMailSetting:
        m_notifier->WriteMailSetting(packet);
        break;
    default:
        break;
    }
}

// LineCount is always refreshed from the settings file. The four line fields are filled only when
// a line is found, so for a LineNo of 0 or below the client's own field values come back
// unchanged.
void Agent::GetUpsList(TExchData& packet) {
    if (!PayloadIs<TUpsListEntry>(packet))
        return;
    auto entry = FromPayload<TUpsListEntry>(packet);
    entry.LineCount = ConfiguredLines::ReadLineCountCompleting(SettingFile);
    std::optional<ConfiguredLine> line;
    if (entry.LineNo > entry.LineCount) {
        // Answered as before, but a line number from the network never adds a section to the file.
        const std::optional<ConfiguredLines> file = ConfiguredLines::Read(SettingFile);
        // If the file cannot be read, an empty ConfiguredLine is still engaged. The fields are
        // then overwritten with its defaults rather than left as the client sent them.
        line = file ? file->Line(entry.LineNo) : ConfiguredLine{};
    } else if (entry.LineNo >= 1) {
        using Key = ConfiguredLines::Key;
        line = ConfiguredLines::ReadCompleting(SettingFile, entry.LineNo,
                                               {Key::Address, Key::Port, Key::Connect, Key::Name});
    }
    // Only an engaged line replaces the address, UDP port, connect string and name.
    if (line) {
        entry.UPSserverIP.Store(line->address);
        entry.UDPport = line->port;
        entry.ComPort.Store(line->connect);
        entry.UPSName.Store(line->name);
    }
    ToPayload(packet, entry);
}

// The payload is overwritten with a copy of the current state record whatever its declared size.
void Agent::GetUpsState(TExchData& packet) {
    ToPayload(packet, CopyUpsState());
}

// The first request with a CmdId queues the command. Later requests with the same CmdId get the
// queued record back, and its CmdExecuted turns true once ExecuteCmds has run it.
void Agent::ExecuteCommand(TExchData& packet) {
    if (!PayloadIs<TUpsCommand>(packet))
        return;
    auto command = FromPayload<TUpsCommand>(packet);
    m_commands.AddCmdOrGetResult(command);
    ToPayload(packet, command);
}

// Only a request carrying a full TUpsSetting is answered with the stored settings; any other size
// goes back unchanged.
void Agent::SendSettingToCloent(TExchData& packet) {
    if (PayloadIs<TUpsSetting>(packet))
        ToPayload(packet, CopyUpsSetting());
}

// The steps run in a fixed order: range check, then file write, then the in-memory record. Memory
// therefore never holds settings the file lacks. On either refusal the client receives the current
// stored record, so it can compare it with what it sent.
void Agent::WriteSetting(TExchData& packet) {
    if (!PayloadIs<TUpsSetting>(packet))
        return;
    auto setting = FromPayload<TUpsSetting>(packet);
    if (const UpsSettingField* field = FindSettingOutOfRange(setting)) {
        // Only what the console's editor allows is stored; the stored record answers the request.
        std::fprintf(stderr,
                     "nodrik: settings not written: %s is outside what the editor allows or holds a control "
                     "character\n",
                     field->key);
        ToPayload(packet, CopyUpsSetting());
        return;
    }
    if (!StoreSetting(SettingFile, UpsNum, setting)) {
        // Kept only in memory it would be lost at the next start: the client sees what stays.
        ToPayload(packet, CopyUpsSetting());
        return;
    }
    // UpsSettingReady is set here rather than taken from the client, so both the memory copy and
    // the answer mark the settings as loaded.
    setting.UpsSettingReady = true;
    {
        // The lock is held only for the copy. GetNextTimebeforeShutDownUPS steps the same record
        // under this mutex.
        std::lock_guard lock(m_settingMutex);
        m_upsSetting = setting;
    }
    ToPayload(packet, setting);
}

// Runs one queued command on the working copy handed over by CommandQueue::ExecuteCmds. Whatever
// is written into c, such as rParam or sParam, is what later requests with that CmdId receive.
// Indexes 1 ... 9 call the device directly and log. The others delegate to the helpers below.
void Agent::ExecCmd(TUpsCommand& c) {
    UpsDevice& d = *m_device;
    switch (c.CommandIndex) {
    case 1:
        d.GoSelfTest();
        LogMessage("Выполнено самотестирование ИБП. ", "", 1);
        break;
    case 2:
        d.GoCalibration();
        LogMessage("Запущена калибровка ИБП. ", "", 2);
        break;
    case 3:
        d.FrontPanelTest();
        LogMessage("Выполнен тест передней панели. ", "", 1);
        break;
    case 4:
        LogMessage("- отправлена команда: Включить питание ИБП. ", "", 1);
        d.UPSSMARTOn();
        d.UPSPowerOn();
        break;
    case 5:
        LogMessage("ИБП отключен пользователем, до появления напряжения в эл. сети. ", "", 2);
        d.UPSPowerOFFAndReturnWhenACOn();
        break;
    case 6:
        LogMessage("Отправлена команда отключения ИБП. ", "", 2);
        d.UPSPowerOffImmediately();
        break;
    case 7:
        LogMessage("- отправлена команда: Отменить отключение ИБП. ", "", 2);
        d.UPSSMARTOn();
        // The result of CancelUpsOff chooses which of the two messages is logged.
        LogMessage(d.CancelUpsOff() ? "- отмена выключения выполнена... " : "Функция не поддерживается. ", "", 2);
        break;
    case 8:
        d.GoFaul();
        LogMessage("Имитация сбоя питания. ", "", 2);
        break;
    case 9:
        LogMessage("- отправлена команда: Сброс ИБП на заводские настройки. ", "", 1);
        d.UPSReset();
        break;
    case 10:
        SetBatteryDate(c);
        break;
    case 11:
        SetBatteryHealthToMax();
        break;
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
        StepParameter(c);
        break;
    case 30:
        GetNextTimebeforeShutDownUPS(c);
        break;
    case 41:
        // Only the low byte of iParam is the answer; for example iParam 0x0102 passes 2.
        UserActionOnPowerFaultOrPlannerEvent(static_cast<uint8_t>(c.iParam & 0xFF));
        break;
    case 51:
        SendTestMail();
        break;
    default:
        break; // an unknown command is marked executed and does nothing
    }
}

// Reads the parameter to select it, sends Minus, and reads again. The 200 ms pauses separate the
// device calls. The second reading goes to rParam and to the state record. Voltages, charge and
// delays are stored as 16-bit words, and self-test, sound and sensitivity as the word's low byte.
// For example, a high threshold read as 253.4 gives rParam 253 and HiFaulVoltage 253.
void Agent::StepParameter(TUpsCommand& c) {
    UpsDevice& d = *m_device;
    // Reading a parameter selects it in the UPS; "-" then steps the selected one.
    auto read = [&]() -> double {
        switch (c.CommandIndex) {
        case 20:
            return std::nearbyint(d.GetHiFaulVoltage());
        case 21:
            return std::nearbyint(d.GetLoFaulVoltage());
        case 22:
            return d.GetSelfTestInterval();
        case 23:
            return d.GetSoundDelay();
        case 24:
            return std::nearbyint(d.GetChargeForPowerOn());
        case 25:
            return std::nearbyint(d.GetPowerOnDelay());
        case 26:
            return d.GetFaulSensibility();
        default:
            // The default case serves index 27, the only other index ExecCmd sends here.
            return d.GetFullDischargeAlarm();
        }
    };
    read();
    m_sleeper->SleepMs(200);
    d.Minus();
    m_sleeper->SleepMs(200);
    // Only this second reading, taken after the step, becomes the result. The first reading is
    // discarded.
    const double v = read();
    c.rParam = v;
    const uint16_t word = RoundToWord(v);
    const auto byte = static_cast<uint8_t>(word & 0xFF);
    EditState([&](TUpsState& s) {
        switch (c.CommandIndex) {
        case 20:
            s.HiFaulVoltage = word;
            break;
        case 21:
            s.LoFaulVoltage = word;
            break;
        case 22:
            s.SelfTest = byte;
            break;
        case 23:
            s.SoundAlarm = byte;
            break;
        case 24:
            s.ChargeForPowerOn = word;
            break;
        case 25:
            s.PowerOnDelay = word;
            break;
        case 26:
            s.FaulSensibility = byte;
            break;
        default:
            s.FullDischargeAlarm = word;
            break;
        }
    });
}

// The requested date is put into the state at once, then sent to the UPS. After 2 s it is read
// back, and the read-back value replaces both the state and sParam. The client therefore ends up
// with the date the UPS holds.
void Agent::SetBatteryDate(TUpsCommand& c) {
    const std::string date = c.sParam.Load();
    LogMessage("- отправлена команда: Изменить дату замены батарей на " + date, "", 1);
    EditState([&](TUpsState& s) { s.BatChDate.Store(date); });
    m_device->SetUPSBatChDate(date);
    m_sleeper->SleepMs(2000);
    const std::string readBack = m_device->GetUPSBatChDate();
    c.sParam.Store(readBack);
    EditState([&](TUpsState& s) { s.BatChDate.Store(readBack); });
}

void Agent::SetBatteryHealthToMax() {
    // Runs on the cycle thread, so no state cycle can come between its steps; the server is
    // stopped because the procedure can take minutes and holds the UPS in programming mode.
    LogMessage("- отправлена команда: Изменить оценку качетва батарей в максимальное значение. ", "", 1);
    // The order matters. The server stops first and UpsServerReady is cleared. UpsServerReady is
    // set again only if StartServer succeeds, and the health is read after a 100 ms pause.
    StopServer();
    EditState([](TUpsState& s) { s.UpsServerReady = false; });
    m_device->SetHealthBatteryToMax();
    if (StartServer())
        EditState([](TUpsState& s) { s.UpsServerReady = true; });
    m_sleeper->SleepMs(100);
    const uint8_t health = m_device->GetBatteryHealth();
    EditState([&](TUpsState& s) { s.BatteryHealth = health; });
}

// For smart and LR lines this uses the same select, Minus and re-read steps as StepParameter. For
// ModBus the value is stepped in memory. For SNMP nothing happens and rParam keeps the client's
// value.
void Agent::GetNextTimebeforeShutDownUPS(TUpsCommand& c) {
    if (UpsConnectType == kConnectSmart || UpsConnectType == kConnectLr) {
        m_device->GetUPSOffDelay();
        m_sleeper->SleepMs(200);
        m_device->Minus();
        m_sleeper->SleepMs(200);
        c.rParam = std::nearbyint(m_device->GetUPSOffDelay());
    } else if (UpsConnectType == kConnectModbus) {
        // The UPS has no list of its own; the pause goes round 60 ... 540 s in memory and reaches
        // the file when a console next stores the settings.
        std::lock_guard lock(m_settingMutex);
        // The pause steps up by 60 s and wraps past 540: 480 becomes 540, and 540 becomes 600,
        // which wraps to 60.
        int pause = m_upsSetting.SpinEditPauseBeforeUPSTurnOff + 60;
        if (pause > 540)
            pause = 60;
        m_upsSetting.SpinEditPauseBeforeUPSTurnOff = static_cast<uint16_t>(pause);
        c.rParam = pause;
    }
}

// The answer goes to every event whose flag is currently raised, so a planner event and a power
// fault raised together both receive it.
void Agent::UserActionOnPowerFaultOrPlannerEvent(uint8_t answer) {
    EditState([&](TUpsState& s) {
        if (s.EventPlanner)
            s.UserCommandToEventPlanner = answer;
        if (s.EventPowerFault)
            s.UserCommandToEventPowerFault = answer;
        if (s.EventOwerHeat)
            s.UserCommandToEventOverHeat = answer;
    });
}

// Without a notifier the request does nothing.
void Agent::SendTestMail() {
    if (m_notifier)
        m_notifier->SendTestMail();
}

} // namespace zentrova

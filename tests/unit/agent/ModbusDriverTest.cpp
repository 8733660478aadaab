// The ModBus driver over a scripted port that answers like a UPS's register map.
#include "agent/ups/modbus/ModbusDriver.h"
#include "shared/ModbusFrame.h"
#include "shared/ProgramFolder.h"

#include "tests/support/FakeSleeper.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zentrova {
namespace {

using test::FakeSleeper;

// A serial line with a UPS behind it: reads answered from a register map, writes acknowledged and
// recorded; scripted faults replace the next answers.
class FakeModbusPort : public SerialTransport {
public:
    // Each value replaces one exchange. Silent gives an empty exchange. BadCrc flips every bit of
    // the CRC's second byte. Exception sets the function's high bit and answers code 2. TimedOut
    // and Vanished report through the exchange's flags and carry no bytes. Short cuts a read
    // answer to four bytes. Echo returns the request unchanged.
    enum class Fault { None, Silent, BadCrc, Exception, TimedOut, Vanished, Short, Echo };

    // Read answers come from this map through operator[]. A register never set therefore reads as
    // 0 and is added to the map by the read.
    std::map<uint16_t, uint16_t> registers;
    // Every request written, CRC bytes included, in the order sent. Writes() parses these, and
    // tests clear the list to look at one step only.
    std::vector<std::vector<uint8_t>> requests;
    // An empty list means the exchange is answered normally from the register map.
    std::vector<Fault> faults; // consumed one per exchange
    bool open = false;
    // Counts Open calls, so a test can see that a closed port was opened again.
    int opens = 0;

    // Opening always succeeds. The port name and baud rate are ignored.
    bool Open(const std::string&, int) override {
        ++opens;
        return open = true;
    }
    bool IsOpen() const override { return open; }
    void Close() override { open = false; }
    void SetBaudRate(int) override {}
    // Reads outside WriteWaitRead find no data and waits time out, so every answer the driver gets
    // here comes through WriteWaitRead.
    int ReadAvailable(uint8_t*, int) override { return 0; }
    int BytesAvailable() override { return 0; }
    SerialWait WaitReadable(int) override { return SerialWait::Timeout; }

    // Builds the answer from the request's own bytes. Byte 0 is the address, byte 1 the function,
    // bytes 2-3 the start register, and bytes 4-5 the register count of a function 3 read.
    SerialExchange WriteWaitRead(const uint8_t* w, int wn, uint8_t* r, int rn, int waitMs) override {
        // These checks run on every exchange, so any request sent with another wait or answer
        // buffer size fails the test that sent it.
        EXPECT_EQ(waitMs, 250);
        EXPECT_EQ(rn, 80);
        requests.emplace_back(w, w + wn);
        Fault fault = Fault::None;
        if (!faults.empty()) {
            fault = faults.front();
            // Faults are taken from the front, so their order matches the order of the driver's
            // requests.
            faults.erase(faults.begin());
        }
        SerialExchange x;
        // TimedOut and Vanished return before anything is copied into r, so count stays 0.
        if (fault == Fault::TimedOut) {
            x.timedOut = true;
            return x;
        }
        if (fault == Fault::Vanished) {
            // Vanished carries a failure text and EIO.
            // AVanishedPortIsClosedAndOpenedAgainAtTheNextConnection expects the driver to close
            // the port on it.
            x.failure = "Read error";
            x.error = EIO;
            return x;
        }
        // Silent is an exchange with no bytes and no flags.
        if (fault == Fault::Silent)
            return x;
        // The echoed request fails as an answer only through its content, since its CRC is valid.
        if (fault == Fault::Echo) { // a loopback plug: the request comes back, CRC and all
            std::copy(w, w + wn, r);
            x.count = wn;
            return x;
        }
        std::vector<uint8_t> a{w[0], w[1]};
        const uint16_t reg = static_cast<uint16_t>(w[2] << 8 | w[3]);
        // An exception answer is address, function|0x80 and code 2, and it still gets a valid CRC
        // below.
        if (fault == Fault::Exception) {
            a[1] |= 0x80;
            a.push_back(2);
        } else if (w[1] == 3) {
            const int count = w[4] << 8 | w[5];
            a.push_back(static_cast<uint8_t>(2 * count));
            for (int i = 0; i < count; ++i) {
                uint16_t v = registers[static_cast<uint16_t>(reg + i)];
                a.push_back(static_cast<uint8_t>(v >> 8));
                a.push_back(static_cast<uint8_t>(v));
            }
            // Short keeps the address, function, byte count and one data byte, which is too short
            // for the byte count it declares.
            if (fault == Fault::Short)
                a.resize(4);
        } else {
            // Any other function, here writes 6 and 16, is acknowledged by echoing bytes 2 to 5 of
            // the request.
            a.insert(a.end(), w + 2, w + 6);
        }
        // GenCRC takes a TBytes buffer and a length, so the answer is first copied into a zeroed
        // TBytes.
        TBytes f{};
        std::copy(a.begin(), a.end(), f.begin());
        TCRC crc = ModbusFrame::GenCRC(f, static_cast<uint16_t>(a.size()));
        a.push_back(crc[0]);
        // BadCrc corrupts only the second CRC byte, so the frame length stays right.
        a.push_back(static_cast<uint8_t>(fault == Fault::BadCrc ? crc[1] ^ 0xFF : crc[1]));
        std::copy(a.begin(), a.end(), r);
        x.count = static_cast<int>(a.size());
        return x;
    }

    // The writes as "register=value" texts, in order (two-register writes as two values).
    std::vector<std::string> Writes() const {
        // Function 6 prints its value in decimal. Function 16 prints data bytes 7 to 10 in hex,
        // skipping byte 6, the byte count. Example: "0602=43D00000". Reads are left out.
        std::vector<std::string> out;
        for (const auto& q : requests) {
            char text[64];
            const unsigned reg = q[2] << 8 | q[3];
            if (q[1] == 6)
                std::snprintf(text, sizeof text, "%04X=%u", reg, q[4] << 8 | q[5]);
            else if (q[1] == 16)
                std::snprintf(text, sizeof text, "%04X=%02X%02X%02X%02X", reg, q[7], q[8], q[9], q[10]);
            else
                continue;
            out.push_back(text);
        }
        return out;
    }
};

// Wires every driver callback to a field, so tests can check log rows, state edits and power
// events after a call.
class ModbusDriverTest : public testing::Test {
protected:
    ModbusDriverTest() {
        // Set before the driver is built, so its setting file lies in the temporary folder.
        setenv(kProgramFolderVariable, folder.Path().c_str(), 1);
        DriverContext ctx;
        ctx.connectType = 4;
        ctx.portName = "COM3";
        ctx.settingFile = folder.DataPath("Tessbar.ini");
        ctx.upsReady = &ready;
        ctx.calibrateState = &calibrate;
        ctx.sleeper = &sleeper;
        // A row is "importance;subject: detail". An empty subject still gets ": ", for example
        // ("", "x", 3) gives "3;: x". The relay rows below have this form.
        ctx.log = [this](const std::string& s, const std::string& d, int i) {
            rows.push_back(std::to_string(i) + ";" + s + (d.empty() ? "" : ": " + d));
        };
        // Edits go straight to state, so tests read the driver's status words from it.
        ctx.editState = [this](const std::function<void(TUpsState&)>& edit) { edit(state); };
        ctx.powerFault = [this] {
            ++powerFaults;
            state.EventPowerFault = true;
        };
        ctx.powerRestore = [this] {
            ++powerRestores;
            state.EventPowerFault = false;
        };
        ctx.connected = [] {};
        // UPSPowerOff(0) writes this 90 as 0419=90 in SwitchOffSequenceAndTheOutletCommand.
        ctx.pauseBeforeUpsTurnOff = [] { return 90; };
        // The raw pointer stays valid while the driver owns the port. driver is the last member,
        // so it is destroyed first.
        auto owned = std::make_unique<FakeModbusPort>();
        port = owned.get();
        // 0x0003 has bits 0 and 1 set, which the turn-off tests read as groups 0 and 1.
        port->registers[0x024E] = 0x0003;
        driver = std::make_unique<ModbusDriver>(std::move(ctx), std::move(owned));
    }
    ~ModbusDriverTest() override { unsetenv(kProgramFolderVariable); }

    test::TempProgramFolder folder;
    FakeSleeper sleeper;
    std::atomic<bool> ready{true};
    std::atomic<bool> calibrate{false};
    TUpsState state{};
    std::vector<std::string> rows;
    int powerFaults = 0, powerRestores = 0;
    FakeModbusPort* port = nullptr;
    std::unique_ptr<ModbusDriver> driver;
};

// Connecting sends exactly two requests, and the first reads one register at 0x024E from address
// 1. Its CRC bytes are copied from the request itself, so they are not checked.
TEST_F(ModbusDriverTest, ConnectionReadsTheRelayConfigurationTwice) {
    ASSERT_TRUE(driver->ConnectToUPS());
    EXPECT_EQ(driver->SOGRelayConfig(), 0x0003);
    ASSERT_EQ(port->requests.size(), 2u);
    EXPECT_EQ(port->requests[0],
              (std::vector<uint8_t>{1, 3, 0x02, 0x4E, 0, 1, port->requests[0][6], port->requests[0][7]}));
    // 100 ms before opening, 200 ... 299 ms after, 10 ms before each request.
    auto pauses = sleeper.Pauses();
    // The fourth pause is not checked.
    ASSERT_EQ(pauses.size(), 4u);
    EXPECT_EQ(pauses[0], 100);
    EXPECT_GE(pauses[1], 200);
    EXPECT_LT(pauses[1], 300);
    EXPECT_EQ(pauses[2], 10);
}

// The relay row appears once per run of failures, while the not-found row appears at each failed
// connection.
TEST_F(ModbusDriverTest, AnUpsThatDoesNotAnswerIsNotFoundAndTheRelayRowComesOncePerOutage) {
    const std::string relay = "3;: MODBUS: Не удалось получить конфигурацию реле нагрузки...";
    const std::string notFound =
        "3;ИБП на порте COM3 (MODBUS) не обнаружен: Проверьте модель, подключение и состояние вашего ИБП";
    using F = FakeModbusPort::Fault;
    // Silent fails the first connection and Echo the second, with one exchange each.
    port->faults = {F::Silent, F::Echo};
    EXPECT_FALSE(driver->ConnectToUPS());
    EXPECT_FALSE(driver->ConnectToUPS()); // an echoing line is no UPS either
    // The not-found row is held back by the log while the link is down; the relay row has no
    // subject, so the driver holds it back itself.
    EXPECT_EQ(rows, (std::vector<std::string>{relay, notFound, notFound}));
    // A successful connection ends the outage, so the next failure logs the relay row again.
    EXPECT_TRUE(driver->ConnectToUPS());
    rows.clear();
    port->faults = {F::Silent};
    EXPECT_FALSE(driver->ConnectToUPS());
    EXPECT_EQ(rows, (std::vector<std::string>{relay, notFound}));
}

// After a connection, echoed answers must not set the on-battery flag or raise a power fault. They
// must mark the UPS not ready.
TEST_F(ModbusDriverTest, AnEchoingLineIsNeverOnBattery) {
    ASSERT_TRUE(driver->ConnectToUPS());
    const unsigned failedBefore = driver->FailedReads();
    // Twenty echoes cover every exchange of GetStatus and GetVoltage.
    port->faults = std::vector<FakeModbusPort::Fault>(20, FakeModbusPort::Fault::Echo);
    TStatus st = driver->GetStatus();
    EXPECT_FALSE(st.L[4]);
    EXPECT_EQ(powerFaults, 0);
    EXPECT_FALSE(ready);
    EXPECT_EQ(state.UPSStatus_BF, 0);
    EXPECT_EQ(driver->GetVoltage(), 0);
    EXPECT_EQ(driver->FailedReads(), failedBefore + 2); // both reads count as failed, not as 0 V
}

struct StatusCase {
    const char* name;
    std::map<uint16_t, uint16_t> registers;
    int bit; // the one flag expected, -1 none
};

// Flags: L0 calibration (word 24), L1 trim and L2 boost (word 150), L3 on line (word 1), L5
// overload (word 21), L6 battery low and L7 replace battery (word 22). No case here sets L4.
TEST_F(ModbusDriverTest, StatusBitsComeFromTheirWords) {
    const StatusCase cases[] = {
        {"nothing", {}, -1},
        {"calibration bit 0", {{24, 0x0001}}, 0},
        {"calibration bit 1", {{24, 0x0002}}, 0},
        {"trimming", {{150, 0x0040}}, 1},
        {"boosting", {{150, 0x0020}}, 2},
        {"on line", {{1, 0x0002}}, 3},
        {"overload (second register)", {{21, 0x0001}}, 5},
        {"overload in the first register is not read", {{20, 0x0001}}, -1},
        {"battery low", {{22, 0x0001}}, 6},
        {"replace battery", {{22, 0x0004}}, 7},
        {"on battery only in the high word", {{0, 0x0004}}, -1},
    };
    for (const auto& c : cases) {
        // Zeroes every register present, including those added by earlier reads, so one case never
        // leaks into the next.
        for (auto& [reg, value] : port->registers)
            value = 0;
        for (const auto& [reg, value] : c.registers)
            port->registers[reg] = value;
        calibrate = true; // no power-fault decision here
        TStatus st = driver->GetStatus();
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(st.L[i], i == c.bit) << c.name << " L" << i;
    }
    EXPECT_EQ(powerFaults, 0);
}

// A word whose read fails keeps its previous value in state, while words that answer are updated.
TEST_F(ModbusDriverTest, StatusWordsAreKeptWhenTheirReadFails) {
    port->registers[1] = 0x0002;
    port->registers[19] = 0x1111;
    port->registers[23] = 0x2222;
    driver->GetStatus();
    EXPECT_EQ(state.UPSStatus_BF, 0x0002);
    EXPECT_EQ(state.GeneralError_BF, 0x1111);
    port->registers[19] = 0x3333;
    port->registers[23] = 0x4444;
    using F = FakeModbusPort::Fault;
    // Register 0 answers; 19 fails with a bad CRC, 20 short, 22 exception ... 23 answers.
    port->faults = {F::None, F::BadCrc, F::Short, F::Exception, F::None, F::None, F::None, F::None};
    driver->GetStatus();
    // Word 19 now holds 0x3333, but its read failed, so the old 0x1111 stays.
    EXPECT_EQ(state.GeneralError_BF, 0x1111);
    EXPECT_EQ(state.ReplaceBatteryTestStatua_BF, 0x4444);
    EXPECT_TRUE(ready);
}

// Word 1 value 0x0004 is on battery and 0x0002 on line. A repeated on-battery status fires the
// fault only once.
TEST_F(ModbusDriverTest, OnBatteryOpensThePowerFaultAndOnLineClosesIt) {
    port->registers[1] = 0x0004;
    driver->GetStatus();
    driver->GetStatus();
    EXPECT_EQ(powerFaults, 1);
    port->registers[1] = 0x0002;
    driver->GetStatus();
    EXPECT_EQ(powerRestores, 1);
    calibrate = true;
    port->registers[1] = 0x0004;
    driver->GetStatus();
    EXPECT_EQ(powerFaults, 1); // not while calibrating
}

// The same single row is expected for each fault kind when it hits the first exchange of
// GetStatus.
TEST_F(ModbusDriverTest, AFailedStatusReadIsALostLinkLoggedOnce) {
    const std::string lost = "3;Потеряна связь с ИБП: Возможно проблема в соединении ИБП с компьютером";
    using F = FakeModbusPort::Fault;
    for (F fault : {F::BadCrc, F::Silent, F::Echo, F::TimedOut}) {
        rows.clear();
        // ready is reset each time, since the row is expected only when the link goes from up to
        // down.
        ready = true;
        port->faults = {fault};
        driver->GetStatus();
        EXPECT_FALSE(ready);
        EXPECT_FALSE(state.UPSReady);
        EXPECT_EQ(rows, std::vector<std::string>{lost}) << static_cast<int>(fault);
    }
    // The loop's last fault is TimedOut, so the last pause follows a time-out.
    EXPECT_EQ(sleeper.Pauses().back(), 150); // after the time-out
    // A transaction that times out while the link is already down says nothing more.
    rows.clear();
    port->faults = {F::TimedOut};
    TBytes answer{};
    uint16_t n = 0;
    // ready is already false from the loop, so this failure is expected to log nothing.
    EXPECT_FALSE(driver->ModBusTransaction(ModbusFrame::ReadRequest(0, 1), 8, answer, n));
    EXPECT_TRUE(rows.empty());
}

TEST_F(ModbusDriverTest, AVanishedPortIsClosedAndOpenedAgainAtTheNextConnection) {
    ASSERT_TRUE(driver->ConnectToUPS());
    port->faults = {FakeModbusPort::Fault::Vanished};
    driver->GetStatus();
    EXPECT_FALSE(ready);
    EXPECT_FALSE(port->open);
    EXPECT_TRUE(driver->ConnectToUPS());
    // The first Open came from the first connection, and the second from reconnecting after
    // Vanished closed the port.
    EXPECT_EQ(port->opens, 2);
}

// Expected values for the raw words given. The date word 7741 at 0x024F gives "12/03/21", and
// SetUPSBatChDate("12/03/21") in CommandWrites writes the same 7741 to 0x0253.
TEST_F(ModbusDriverTest, ValuesAndTheirConversions) {
    port->registers = {{128, 0x0001}, {129, 3600},   {130, 0xC800}, {131, 0x0366}, {135, 0xFF00}, {136, 0x1F80},
                       {142, 0x3980}, {144, 0x1900}, {151, 0x3960}, {2, 9},        {0x024F, 7741}};
    // The expected 60 equals 3600 / 60, and the 1 in register 128 does not change it.
    EXPECT_DOUBLE_EQ(driver->GetMaxTimeWork(), 60); // the low word only
    EXPECT_DOUBLE_EQ(driver->GetBatteryCharge(), 100);
    EXPECT_DOUBLE_EQ(driver->GetBatteryVoltage(), 27.19);
    EXPECT_DOUBLE_EQ(driver->GetTemperature(), -1.99);
    EXPECT_DOUBLE_EQ(driver->GetLoading(), 31.5);
    EXPECT_DOUBLE_EQ(driver->GetOutVoltage(), 230);
    EXPECT_DOUBLE_EQ(driver->GetFrequency(), 50);
    EXPECT_DOUBLE_EQ(driver->GetVoltage(), 229.5);
    EXPECT_EQ(driver->GetFaulInfo(), 6);
    EXPECT_EQ(driver->GetUPSDateP(), "12/03/21");
    EXPECT_EQ(driver->GetLoFaulVoltage(), 196);
    EXPECT_EQ(driver->GetHiFaulVoltage(), 260);
    EXPECT_TRUE(driver->SetPowerOffTime(20));
    // An exception answer gives 0 V, not the register's value.
    port->faults = {FakeModbusPort::Fault::Exception};
    EXPECT_EQ(driver->GetVoltage(), 0);
}

// Turn-off delays go to group 1's register (040A) first and the next group gets 5. If the first
// write gets no answer, the next group gets the delay.
TEST_F(ModbusDriverTest, TurnOffDelaysGoFromTheHighestGroupTheFirstGettingTheDelay) {
    ASSERT_TRUE(driver->ConnectToUPS()); // groups 0 and 1
    port->requests.clear();
    EXPECT_TRUE(driver->ModBusSetTurnOffDelay(180));
    EXPECT_EQ(port->Writes(), (std::vector<std::string>{"040A=180", "0405=5"}));
    port->requests.clear();
    port->faults = {FakeModbusPort::Fault::Silent};
    EXPECT_TRUE(driver->ModBusSetTurnOffDelay(180));
    EXPECT_EQ(port->Writes(), (std::vector<std::string>{"040A=180", "0405=180"}));
    port->requests.clear();
    // The turn-on delay goes to 0406 first, and 040B gets 5.
    EXPECT_TRUE(driver->ModBusSetTurnOnDelay(30));
    EXPECT_EQ(port->Writes(), (std::vector<std::string>{"0406=30", "040B=5"}));
}

TEST_F(ModbusDriverTest, SwitchOffSequenceAndTheOutletCommand) {
    // The outlet command written is 43D00000, and CancelUpsOff writes 43010000.
    port->registers[0x024E] = 0x0013; // groups 0, 1 and 4: bit 4 is not copied into the command
    ASSERT_TRUE(driver->ConnectToUPS());
    port->requests.clear();
    EXPECT_TRUE(driver->ModBusUPSPowerOffWaitReturn(40000, 45));
    EXPECT_EQ(port->Writes(),
              (std::vector<std::string>{"0419=32768", "040A=5", "0405=5", "0407=0000000A", "040C=0000000A",
                                        "041B=0000000A", "0406=45", "040B=5", "041A=5", "0602=43D00000"}));
    EXPECT_EQ(rows.back(), "1;- отправлена команда: Отключить ИБП");
    port->requests.clear();
    // 0406=360 is 360 seconds, one tenth of an hour.
    driver->UPSPowerOff(0); // the configured pause, one tenth of an hour
    EXPECT_EQ(port->Writes().front(), "0419=90");
    EXPECT_EQ(port->Writes()[6], "0406=360");
    port->requests.clear();
    EXPECT_TRUE(driver->CancelUpsOff());
    EXPECT_EQ(port->Writes(), std::vector<std::string>{"0602=43010000"});
    // A cancel refused with an exception returns false and logs no row.
    port->faults = {FakeModbusPort::Fault::Exception};
    rows.clear();
    EXPECT_FALSE(driver->CancelUpsOff());
    EXPECT_TRUE(rows.empty());
}

// Every command writes one register except SetUPSBatChDate with an impossible date. Order follows
// the calls.
TEST_F(ModbusDriverTest, CommandWrites) {
    driver->UPSPowerOn();
    driver->UPSPowerOffImmediately();
    driver->GoSelfTest();
    driver->GoCalibration();
    driver->FrontPanelTest();
    driver->UPSReset();
    driver->SetUPSBatChDate("12/03/21");
    driver->SetUPSBatChDate("31/02/24"); // no such date: nothing written
    EXPECT_EQ(port->Writes(),
              (std::vector<std::string>{"0604=4", "0604=2", "0605=1", "0606=1", "0607=1", "0600=8", "0253=7741"}));
    // GoCalibration also sets the shared calibrate flag.
    EXPECT_TRUE(calibrate);
    driver->SetHealthBatteryToMax();
    EXPECT_EQ(rows.back(), "1;MODBUS:Запущен процесс замены батареи");
}

} // namespace
} // namespace zentrova

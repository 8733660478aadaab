// Feeds arbitrary bytes to the ModBus driver as its UPS's answers: every read and status decoding
// runs on them, with a valid CRC added to part of them so the decoders behind the check are reached.
#include "agent/ups/modbus/ModbusDriver.h"
#include "shared/ModbusFrame.h"
#include "shared/ModbusRegisters.h"

#include <cstring>

namespace {

using namespace zentrova;

class FuzzPort : public SerialTransport {
public:
    FuzzPort(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Open(const std::string&, int) override { return true; }
    bool IsOpen() const override { return true; }
    void Close() override {}
    void SetBaudRate(int) override {}
    SerialExchange WriteWaitRead(const uint8_t* w, int, uint8_t* r, int readCount, int) override {
        SerialExchange x;
        if (m_pos >= m_size)
            return x;
        const uint8_t control = m_data[m_pos++];
        size_t n = std::min({static_cast<size_t>(control & 0x7F), m_size - m_pos, static_cast<size_t>(readCount)});
        std::memcpy(r, m_data + m_pos, n);
        m_pos += n;
        // With the top bit, the answer is made to pass the check: the request's function and a CRC.
        if ((control & 0x80) && n >= 4 && n <= static_cast<size_t>(readCount)) {
            r[1] = w[1];
            TBytes f{};
            std::memcpy(f.data(), r, n);
            TCRC crc = ModbusFrame::GenCRC(f, static_cast<uint16_t>(n - 2));
            r[n - 2] = crc[0];
            r[n - 1] = crc[1];
        }
        x.count = static_cast<int>(n);
        return x;
    }
    int ReadAvailable(uint8_t*, int) override { return 0; }
    int BytesAvailable() override { return 0; }
    SerialWait WaitReadable(int) override { return SerialWait::Timeout; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

class NoSleep : public Sleeper {
public:
    void SleepMs(int) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The decoders on the raw bytes as an answer of any length.
    TBytes raw{};
    const size_t n = std::min(size, raw.size());
    std::memcpy(raw.data(), data, n);
    for (int count = 0; count <= static_cast<int>(n); count += 7) {
        ModbusFrame::ValidAnswer(3, raw, count);
        ModbusRegisters::RegistersToText(raw, count);
        ModbusRegisters::ScaledRegister(raw, count, true, 7);
        ModbusRegisters::SecondRegister(raw, count);
    }
    ModbusRegisters::DateTextToDays(std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 16)));

    static NoSleep sleeper;
    std::atomic<bool> ready{true};
    std::atomic<bool> calibrate{false};
    TUpsState state{};
    DriverContext ctx;
    ctx.connectType = 4;
    ctx.portName = "COM1";
    ctx.upsReady = &ready;
    ctx.calibrateState = &calibrate;
    ctx.sleeper = &sleeper;
    ctx.log = [](const std::string&, const std::string&, int) {};
    ctx.editState = [&](const std::function<void(TUpsState&)>& edit) { edit(state); };
    ctx.powerFault = [&] { state.EventPowerFault = true; };
    ctx.powerRestore = [&] { state.EventPowerFault = false; };
    ctx.connected = [] {};
    ctx.pauseBeforeUpsTurnOff = [] { return 10; };
    ModbusDriver driver(std::move(ctx), std::make_unique<FuzzPort>(data, size));
    driver.GetRelayConfiguration();
    driver.GetStatus();
    driver.GetModel();
    driver.GetUPSSerial();
    driver.GetUPSDateP();
    driver.GetMaxTimeWork();
    driver.GetTemperature();
    driver.GetFaulInfo();
    driver.ModBusUPSPowerOffWaitReturn(180, 30);
    return 0;
}

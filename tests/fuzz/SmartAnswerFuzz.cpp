// Feeds arbitrary bytes to the smart protocol's answer parsing and signal analysis, as a UPS (or
// line noise) could send them: every device operation parses its answer from the fuzz data.
#include "agent/ups/smart/SmartLink.h"
#include "agent/ups/smart/UpsDriver.h"

#include <cstring>

namespace {

using namespace zentrova;

// Answers every request with the next slice of the fuzz input.
class FuzzPort : public SerialTransport {
public:
    FuzzPort(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Open(const std::string&, int) override { return true; }
    bool IsOpen() const override { return true; }
    void Close() override {}
    void SetBaudRate(int) override {}
    SerialExchange WriteWaitRead(const uint8_t*, int, uint8_t* readBuf, int readCount, int) override {
        SerialExchange x;
        if (m_pos >= m_size)
            return x;
        // The slice length comes from the data too, so long and empty answers both occur.
        size_t want = m_data[m_pos++] * 5u;
        size_t n = std::min({want, m_size - m_pos, static_cast<size_t>(readCount)});
        std::memcpy(readBuf, m_data + m_pos, n);
        m_pos += n;
        x.count = static_cast<int>(n);
        x.timedOut = want == 255 * 5u;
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
    if (size < 1)
        return 0;
    static NoSleep sleeper;
    std::atomic<bool> ready{true};
    std::atomic<bool> calibrate{false};
    TUpsState state{};
    DriverContext ctx;
    ctx.connectType = 1 + data[0] % 2;
    ctx.portName = "COM1";
    ctx.settingFile = "/nonexistent/Data/Tessbar.ini";
    ctx.upsReady = &ready;
    ctx.calibrateState = &calibrate;
    ctx.sleeper = &sleeper;
    ctx.log = [](const std::string&, const std::string&, int) {};
    ctx.editState = [&](const std::function<void(TUpsState&)>& edit) { edit(state); };
    ctx.powerFault = [] {};
    ctx.powerRestore = [] {};
    ctx.connected = [] {};
    ctx.pauseBeforeUpsTurnOff = [] { return 180; };

    UpsDriver driver(ctx, std::make_unique<FuzzPort>(data + 1, size - 1));
    TArrayChar buf{};
    size_t n = std::min(size - 1, buf.size());
    std::memcpy(buf.data(), data + 1, n);
    driver.Link().AnswerAnalisis(buf.data(), static_cast<int>(n));
    UpsDriver::AnswerToReal(buf, static_cast<int>(n));
    UpsDriver::AnswerToText(buf, static_cast<int>(n));

    ready = true;
    driver.GetStatus();
    ready = true;
    driver.GetModel();
    driver.GetUPSDateP();
    driver.GetTemperature();
    driver.GetFaulInfo();
    driver.GetSelfTestInterval();
    driver.GetBatteryHealth();
    driver.GetFullDischargeAlarm();
    driver.GetUPSOffDelay();
    driver.GetMaxTimeWork();
    driver.PlusAndGetValue();
    driver.CancelUpsOff();
    return 0;
}

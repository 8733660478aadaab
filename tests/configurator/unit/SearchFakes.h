/*
 * Lets the UPS search run in tests without hardware. FakeLines maps device paths to responder
 * functions and records every open attempt. RecordingHost keeps the search log twice: once as the
 * window would show it, and once as everything ever written to it. TableModbus and TableSnmp
 * answer from maps and log each question. RecordingService only records start and stop calls.
 * TableModbus reads the device name out of the port it is given, so that port must be a FakeLines.
 * FakeLines takes its mutex in Add, TimeOut, Open and WriteWaitRead; RecordingService takes its
 * mutex around its call list.
 */
#pragma once
// Stand-ins for the searches: serial lines by device name, a recording search host, ModBus and
// SNMP probers answering from tables, and a recording service control.
#include "configurator/core/ModbusProber.h"
#include "configurator/core/SearchHost.h"
#include "configurator/core/SnmpProber.h"
#include "shared/SerialTransport.h"
#include "shared/ServiceControl.h"

#include "tests/support/FakeSleeper.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zentrova::tessbar::test {

// Devices that exist answer through their responder; all others cannot be opened.
class FakeLines : public SerialTransport {
public:
    using Responder = std::function<std::string(const std::string& request)>;
    // Holds the sleeper by reference, so the sleeper must outlive these lines; every wait goes to
    // it and none takes real time.
    explicit FakeLines(zentrova::test::FakeSleeper& sleeper) : m_sleeper(sleeper) {}
    // Assigning into the map replaces an earlier responder for the same device.
    void Add(const std::string& device, Responder r) {
        std::lock_guard l(m);
        devices[device] = std::move(r);
    }
    // A device marked here still opens if it was added, but every exchange on it reports a
    // timeout.
    void TimeOut(const std::string& device) {
        std::lock_guard l(m);
        timeouts.insert(device);
    }
    // The attempt is recorded before the check, so failed opens show up in opened as well. A
    // failed open leaves current as it was.
    bool Open(const std::string& device, int b) override {
        std::lock_guard l(m);
        opened.push_back(device);
        if (!devices.count(device))
            return false;
        current = device;
        baud = b;
        return true;
    }
    // The port counts as open exactly while a current device name is set; Close clears the name
    // but keeps baud.
    bool IsOpen() const override { return !current.empty(); }
    void Close() override { current.clear(); }
    void SetBaudRate(int b) override { baud = b; }
    // Sleeps before taking the lock, so the pause is recorded even when the exchange then times
    // out. The request reaches the responder as exactly wc bytes, embedded zero bytes included.
    // The answer is cut to rc bytes, so a 5000-byte flood fills only the buffer the caller offers.
    SerialExchange WriteWaitRead(const uint8_t* w, int wc, uint8_t* r, int rc, int waitMs) override {
        m_sleeper.SleepMs(waitMs);
        SerialExchange ex;
        std::lock_guard l(m);
        // With no open device, or one marked by TimeOut, count stays at its default and only
        // timedOut is set.
        if (current.empty() || timeouts.count(current)) {
            ex.timedOut = true;
            return ex;
        }
        // The lookup cannot add an empty entry, because Open sets current only for devices that
        // were added.
        std::string answer = devices[current](std::string(reinterpret_cast<const char*>(w), static_cast<size_t>(wc)));
        ex.count = std::min(rc, static_cast<int>(answer.size()));
        std::memcpy(r, answer.data(), static_cast<size_t>(ex.count));
        return ex;
    }
    // Nothing ever arrives unasked: reads return zero bytes and WaitReadable always reports a
    // timeout.
    int ReadAvailable(uint8_t*, int) override { return 0; }
    int BytesAvailable() override { return 0; }
    SerialWait WaitReadable(int) override { return SerialWait::Timeout; }

    // The fields are public so tests can read opened, baud and current directly.
    std::mutex m;
    std::map<std::string, Responder> devices;
    std::set<std::string> timeouts;
    std::vector<std::string> opened;
    std::string current;
    int baud = 0;

private:
    zentrova::test::FakeSleeper& m_sleeper;
};

// The search log as the window keeps it, plus every line ever written.
class RecordingHost : public SearchHost {
public:
    // A new line goes both to the visible log and to the history.
    void AppendLine(const std::string& line) override {
        lines.push_back(line);
        history.push_back(line);
    }
    // Replacing on an empty log appends instead. Every replacement also goes to history, so text
    // that was later overwritten can still be found. onReplace runs after recording, which lets a
    // test react in the middle of a scan.
    void ReplaceLastLine(const std::string& line) override {
        if (lines.empty())
            lines.push_back(line);
        else
            lines.back() = line;
        history.push_back(line);
        if (onReplace)
            onReplace(line);
    }
    void Status(const std::string& text) override { statuses.push_back(text); }
    void Found(const FoundUps& ups) override { found.push_back(ups); }
    void RowAnswered(int row) override { answered.push_back(row); }
    // Searches history rather than lines, so it also matches texts the search replaced later.
    bool Wrote(const std::string& text) const {
        return std::find(history.begin(), history.end(), text) != history.end();
    }
    std::vector<std::string> lines, history, statuses;
    std::vector<FoundUps> found;
    std::vector<int> answered;
    std::function<void(const std::string&)> onReplace;
};

// Answers by device and first register and ignores the register count; an unknown device or
// register yields a default ModbusText.
class TableModbus : public ModbusProber {
public:
    // device -> register -> answer
    std::map<std::string, std::map<uint16_t, ModbusText>> answers;
    // Entries look like "device@first" with first in decimal; register 0x0214 on /fake/2 is logged
    // as "/fake/2@532".
    std::vector<std::string> asked;
    std::function<std::string(SerialTransport&)> deviceOf;
    ModbusText ReadRegistersText(SerialTransport& port, uint16_t first, uint16_t) override {
        std::string dev = static_cast<FakeLines&>(port).current;
        asked.push_back(dev + "@" + std::to_string(first));
        auto d = answers.find(dev);
        if (d == answers.end())
            return {};
        auto r = d->second.find(first);
        return r == d->second.end() ? ModbusText{} : r->second;
    }
};

// Answers by function name alone; connect and community only reach the log.
class TableSnmp : public SnmpProber {
public:
    std::map<std::string, SnmpAnswer> answers; // function -> answer
    std::vector<std::string> asked;
    bool throws = false;
    SnmpAnswer ExecFuncSnmp(const std::string& connect, const std::string& function,
                            const std::string& community) override {
        // Recorded before a possible throw, so a failing call still shows up in asked.
        asked.push_back(connect + " " + function + " " + community);
        if (throws)
            throw std::runtime_error("SNMP timeout");
        auto it = answers.find(function);
        return it == answers.end() ? SnmpAnswer{} : it->second;
    }
};

// Reports every service as installed and running; Start and Stop change nothing but the call list.
class RecordingService : public ServiceControl {
public:
    bool IsInstalled(const std::string&) override { return true; }
    int QueryState(const std::string&) override { return kServiceRunning; }
    void Start(const std::string& name) override { Record("start " + name); }
    void Stop(const std::string& name) override { Record("stop " + name); }
    // Returns a copy taken under the lock, so a test can inspect it while other threads keep
    // recording.
    std::vector<std::string> Calls() {
        std::lock_guard l(m);
        return calls;
    }

private:
    void Record(const std::string& c) {
        std::lock_guard l(m);
        calls.push_back(c);
    }
    std::mutex m;
    std::vector<std::string> calls;
};

} // namespace zentrova::tessbar::test

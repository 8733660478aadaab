#pragma once
// What the device drivers need of the agent: its configuration, its link flag, its state record,
// its log and the protective call points they trigger.
#include "shared/Records.h"
#include "shared/Sleeper.h"

#include <atomic>
#include <functional>
#include <string>

namespace zentrova {

struct DriverContext {
    int connectType = 1;
    std::string portName;    // UpsComPortOrIP: a port name or device path, or the whole connect string
    std::string settingFile; // Data/Tessbar.ini
    int writeWaitReadInterval = 250;

    std::atomic<bool>* upsReady = nullptr;
    std::atomic<bool>* calibrateState = nullptr;
    Sleeper* sleeper = nullptr;

    std::function<void(const std::string& subject, const std::string& descr, int importance)> log;
    // Runs an edit of the agent's UpsState under its lock.
    std::function<void(const std::function<void(TUpsState&)>&)> editState;
    std::function<void()> powerFault;
    std::function<void()> powerRestore;
    // A connection succeeded: messages suppressed while the UPS was away may be logged again.
    std::function<void()> connected;
    // UpsSetting.SpinEditPauseBeforeUPSTurnOff, seconds.
    std::function<int()> pauseBeforeUpsTurnOff;
};

} // namespace zentrova

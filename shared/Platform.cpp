#include "shared/Platform.h"

#include "shared/IniHelpers.h"
#include "shared/ProcessRunner.h"
#include "shared/ProgramFolder.h"
#include "shared/TextUtils.h"

#include <cstdio>

namespace zentrova {
namespace {

constexpr auto kPowerCommandTimeout = std::chrono::seconds(60);

std::vector<std::string> ConfiguredCommand(const char* key, const char* defaultValue) {
    return SplitCommandLine(IniReadString(DataPath("Tessbar.ini"), "Harvola", key, defaultValue));
}

bool RunPowerCommand(const char* key, const char* defaultValue) {
    auto argv = ConfiguredCommand(key, defaultValue);
    if (argv.empty())
        return false;
    RunResult r = RunAndWait(argv, kPowerCommandTimeout);
    if (!r.started)
        std::fprintf(stderr, "zentrova: cannot run %s (%s)\n", argv[0].c_str(), key);
    return r.started && r.exited && r.exitCode == 0;
}

} // namespace

int PlatformId() {
    constexpr int kPlatformNt = 2;
    return kPlatformNt;
}

bool SetSuspendStateDynamic(bool hibernate, bool /*force*/, bool /*disableWakeEvent*/) {
    // Only hibernation is ever asked for; a plain suspend has no command of its own here.
    if (!hibernate)
        return false;
    return RunPowerCommand(kHibernateCommandKey, kHibernateCommandDefault);
}

bool ShutDownComputer(bool force) {
    return force ? RunPowerCommand(kForceShutdownCommandKey, kForceShutdownCommandDefault)
                 : RunPowerCommand(kShutdownCommandKey, kShutdownCommandDefault);
}

void Beep(int frequencyHz, int durationMs) {
    auto argv = ConfiguredCommand(kBeepCommandKey, kBeepCommandDefault);
    if (argv.empty())
        return;
    for (auto& a : argv) {
        a = ReplaceAll(a, "{freq}", std::to_string(frequencyHz));
        a = ReplaceAll(a, "{ms}", std::to_string(durationMs));
    }
    RunAndWait(argv, std::chrono::milliseconds(durationMs) + std::chrono::seconds(5));
}

} // namespace zentrova

/*
 * Carries out power actions by running commands read from section Harvola of an ini file, split
 * into arguments and run without a shell. Shutdown and hibernation report success only for a
 * command that started, exited and returned 0. A beep's result is ignored.
 */
#include "shared/Platform.h"

#include "shared/IniHelpers.h"
#include "shared/ProcessRunner.h"
#include "shared/ProgramFolder.h"
#include "shared/TextUtils.h"

#include <cstdio>

namespace zentrova {
namespace {

// A power command still running after 60 seconds counts as failed.
constexpr auto kPowerCommandTimeout = std::chrono::seconds(60);

std::vector<std::string> ConfiguredCommand(const std::string& settingFile, const char* key, const char* defaultValue) {
    return SplitCommandLine(
        IniReadString(settingFile.empty() ? DataPath("Tessbar.ini") : settingFile, "Harvola", key, defaultValue));
}

bool RunPowerCommand(const std::string& settingFile, const char* key, const char* defaultValue) {
    auto argv = ConfiguredCommand(settingFile, key, defaultValue);
    // A key set to an empty value yields no arguments, so nothing runs and the action reports
    // failure.
    if (argv.empty())
        return false;
    RunResult r = RunAndWait(argv, kPowerCommandTimeout);
    // Only a failure to start is reported; a non-zero exit just returns false.
    if (!r.started)
        std::fprintf(stderr, "zentrova: cannot run %s (%s)\n", argv[0].c_str(), key);
    return r.started && r.exited && r.exitCode == 0;
}

} // namespace

int PlatformId() {
    constexpr int kPlatformNt = 2;
    return kPlatformNt;
}

bool SetSuspendStateDynamic(bool hibernate, bool /*force*/, bool /*disableWakeEvent*/, const std::string& settingFile) {
    // Only hibernation is ever asked for; a plain suspend has no command of its own here.
    if (!hibernate)
        return false;
    return RunPowerCommand(settingFile, kHibernateCommandKey, kHibernateCommandDefault);
}

bool ShutDownComputer(bool force, const std::string& settingFile) {
    return force ? RunPowerCommand(settingFile, kForceShutdownCommandKey, kForceShutdownCommandDefault)
                 : RunPowerCommand(settingFile, kShutdownCommandKey, kShutdownCommandDefault);
}

void Beep(int frequencyHz, int durationMs, const std::string& settingFile) {
    auto argv = ConfiguredCommand(settingFile, kBeepCommandKey, kBeepCommandDefault);
    if (argv.empty())
        return;
    // Placeholders are replaced inside each argument: "--hz={freq}" with 880 becomes "--hz=880".
    for (auto& a : argv) {
        a = ReplaceAll(a, "{freq}", std::to_string(frequencyHz));
        a = ReplaceAll(a, "{ms}", std::to_string(durationMs));
    }
    // The wait allows the beep's own length plus 5 seconds.
    RunAndWait(argv, std::chrono::milliseconds(durationMs) + std::chrono::seconds(5));
}

} // namespace zentrova

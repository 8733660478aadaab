// The real zentrovactl against the real agent, with the simulated UPS behind it, all on 127.0.0.1.
#include "shared/AcPassHash.h"
#include "shared/Cp1251.h"
#include "shared/ExchangeClient.h"
#include "shared/Tini.h"

#include "tests/support/SimulatedUps.h"
#include "tests/support/TestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "s3cret";

class ZentrovactlTest : public testing::Test {
protected:
    struct Result {
        int exitCode = -1;
        std::string out, err;
    };

    void SetUp() override {
        // The test decides which password each run sees.
        unsetenv("ZENTROVA_PASSWORD");
        ASSERT_TRUE(ups.Start()) << ups.Process().Stderr();
        // A port of its own per test process, so that test processes may run side by side.
        port = FreeTcpPort();
        folder.WriteData("Tessbar.ini", "[Harvola]\nLineCount=1\nWrite_Wait_ReadInterval=30\nUpsStateUpdateInterval=1\n"
                                        "[Ups1]\nComPort=" +
                                            ups.Link() + "\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(port) +
                                            "\nUPSName=" + Utf8ToCp1251("Стойка 1") +
                                            "\nAcPass=" + AcPassHash(kPassword) + "\n");
        ASSERT_TRUE(agent.Start("nodrik", {"start", "1"}, folder.Path()));
        ASSERT_TRUE(WaitFor([&] { return Ctl({"state"}).out.find("Данные готовы: да") != std::string::npos; }, 30s))
            << agent.Stderr();
    }

    // Runs zentrovactl to its end; stdin is not a terminal, so it never prompts.
    Result Ctl(std::vector<std::string> args, std::vector<std::string> env = {}, bool withPassword = true) {
        static int runs = 0;
        std::string outPath = folder.Path() + "/ctl-out-" + std::to_string(++runs) + ".txt";
        std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" >\"$ZCTL_OUT\"", ProgramPath("zentrovactl"), "--agent",
                                       "127.0.0.1:" + std::to_string(port)};
        if (withPassword)
            shell.insert(shell.end(), {"--password", kPassword});
        shell.insert(shell.end(), args.begin(), args.end());
        env.push_back("ZCTL_OUT=" + outPath);
        ChildProcess ctl;
        Result r;
        if (!ctl.Start("/bin/sh", shell, folder.Path(), env))
            return r;
        auto status = ctl.Wait(120s);
        if (status && WIFEXITED(*status))
            r.exitCode = WEXITSTATUS(*status);
        r.out = ReadFileBytes(outPath);
        r.err = ctl.Stderr();
        return r;
    }

    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    static int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

    TempProgramFolder folder;
    SimulatedUps ups{folder.Path()};
    ChildProcess agent;
    int port = 0;
};

TEST_F(ZentrovactlTest, StateFollowsTheUpsInTextAndJson) {
    Result r = Ctl({"state"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "Вход: 229.40 В\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "Модель: Simulated UPS 1500\n")) << r.out;

    ASSERT_EQ(ups.Control("voltage 215.5"), "OK voltage=215.5");
    EXPECT_TRUE(WaitFor([&] { return Has(Ctl({"state"}).out, "Вход: 215.50 В\n"); }, 30s));

    // The password from the environment, the answer for a script.
    Result json = Ctl({"state", "--json"}, {"ZENTROVA_PASSWORD=" + std::string(kPassword)}, false);
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(Has(json.out, "\"InVoltage_\": 215.50,")) << json.out;
    EXPECT_TRUE(Has(json.out, "\"UpsModel\": \"Simulated UPS 1500\",")) << json.out;
    EXPECT_TRUE(Has(json.out, "\"UPSReady\": true,")) << json.out;
}

TEST_F(ZentrovactlTest, ListShowsTheLinesOfTheAgentsComputer) {
    Result r = Ctl({"list"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The connect string travels in a field of 27 characters.
    EXPECT_EQ(r.out, "Линий ИБП: 1\nUps1  127.0.0.1:" + std::to_string(port) + "  " + ups.Link().substr(0, 27) +
                         "  Стойка 1\n");
}

TEST_F(ZentrovactlTest, AWrongPasswordAndAMissingAgentHaveTheirOwnExitCodes) {
    Result wrong = Ctl({"--password", "guess", "state"}, {}, false);
    EXPECT_EQ(wrong.exitCode, 4);
    EXPECT_TRUE(Has(wrong.err, ExchangeClient::kBadAnswerText)) << wrong.err;
    EXPECT_TRUE(Has(wrong.err, "неверный пароль")) << wrong.err;
    EXPECT_FALSE(Has(wrong.err + wrong.out, "guess"));
    EXPECT_EQ(wrong.out, "");

    // Without a password and without a terminal to ask on, the refusal is reported at once.
    Result none = Ctl({"state"}, {}, false);
    EXPECT_EQ(none.exitCode, 4) << none.err;

    Result gone = Ctl({"--agent", "127.0.0.1:" + std::to_string(port + 1), "state"});
    EXPECT_EQ(gone.exitCode, 3);
    EXPECT_TRUE(Has(gone.err, ExchangeClient::kNoAgentText)) << gone.err;
}

TEST_F(ZentrovactlTest, PowerOffSendsTheTwoSwitchOffBytesAPauseApart) {
    EXPECT_EQ(Ctl({"power-off"}).exitCode, 2); // not without --yes
    EXPECT_EQ(ups.CountReceived('Z'), 0);

    Result r = Ctl({"power-off", "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Команда выполнена: power-off\n");
    std::vector<long long> at;
    for (const auto& b : ups.Received())
        if (b.byte == 'Z')
            at.push_back(b.ms);
    ASSERT_EQ(at.size(), 2u) << ups.ReceivedText();
    EXPECT_GE(at[1] - at[0], 1500);
}

TEST_F(ZentrovactlTest, AStepPrintsTheUpsNextValue) {
    Result r = Ctl({"step", "hi-transfer"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "257\n");
    EXPECT_TRUE(WaitFor([&] { return Has(Ctl({"state"}).out, "Верхний порог перехода на батареи: 257 В\n"); }, 30s));
}

TEST_F(ZentrovactlTest, SettingsSetAreStoredAndReadBack) {
    Result set = Ctl({"settings", "set", "SpinEditOverHeatVal=45", "CheckBoxOverHeatUPSOff=1",
                      "EditRunBeforeShutDown=/opt/ups/перед отключением.sh"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(Lines(set.out), 28) << set.out;
    EXPECT_TRUE(set.out.starts_with("EditRunBeforeShutDown=/opt/ups/перед отключением.sh\n")) << set.out;

    Result get = Ctl({"settings"});
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(get.out, set.out);
    EXPECT_TRUE(Has(get.out, "\nSpinEditOverHeatVal=45\n"));
    EXPECT_TRUE(Has(get.out, "\nCheckBoxOverHeatUPSOff=1\n"));
    EXPECT_TRUE(Has(get.out, "\nSpinEditPauseBeforeUPSTurnOff=180\n")); // untouched fields keep their values
    EXPECT_EQ(Tini(folder.DataPath("Tessbar.ini")).ReadString("Ups1", "SpinEditOverHeatVal", ""), "45");

    Result bad = Ctl({"settings", "set", "SpinEditOverHeatVal=hot"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(Ctl({"settings"}).out, get.out);
}

TEST_F(ZentrovactlTest, TheLogIsReadAndCleared) {
    Result log = Ctl({"log"});
    EXPECT_EQ(log.exitCode, 0) << log.err;
    EXPECT_GE(Lines(log.out), 3) << log.out;
    EXPECT_TRUE(log.out.starts_with("1;")) << log.out;
    EXPECT_TRUE(Has(log.out, " запущено.\n")) << log.out;
    EXPECT_TRUE(Has(log.out, "Связь с ИБП на порте " + ups.Link() + " установлена\n")) << log.out;

    Result last = Ctl({"log", "--count", "1"});
    EXPECT_EQ(Lines(last.out), 1) << last.out;

    Result clear = Ctl({"clear-log", "--yes"});
    EXPECT_EQ(clear.exitCode, 0) << clear.err;
    Result after = Ctl({"log"});
    EXPECT_EQ(Lines(after.out), 1) << after.out;
    EXPECT_TRUE(after.out.starts_with("1;")) << after.out;
    EXPECT_TRUE(Has(after.out, "Журнал событий очищен.")) << after.out;
}

} // namespace
} // namespace zentrova::test

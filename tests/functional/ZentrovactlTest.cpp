// The real zentrovactl against the real agent, with the simulated UPS behind it, all on 127.0.0.1.
#include "shared/AcPassHash.h"
#include "shared/Cp1251.h"
#include "shared/ExchangeClient.h"
#include "shared/Tini.h"

#include "tests/support/AgentLine.h"
#include "tests/support/CtlRunner.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

// SetUp stores only this password's AcPassHash in the line's section, and Ctl sends the password
// itself unless withPassword is false; a test that sends any other password must pass false so
// that two are not sent.
constexpr const char* kPassword = "s3cret";

// Each test gets a fresh simulated UPS, a real agent on its own folder and port, and a settings
// file written in SetUp, and starts only once the agent reports its link to the UPS as up.
class ZentrovactlTest : public testing::Test {
protected:
    using Result = CtlRunner::Result;

    // The order is fixed: the UPS is started first, the settings are written next, and the agent
    // is started only once Tessbar.ini holds the line's section.
    void SetUp() override {
        // The test decides which password each run sees.
        unsetenv("ZENTROVA_PASSWORD");
        ASSERT_TRUE(line.StartUps()) << ups.Process().Stderr();
        // A Harvola header for one line with a read interval, then the Ups1 section with ComPort,
        // address and port from AgentLine, a name converted to CP1251, and the hash of the
        // password rather than the password.
        folder.WriteData("Tessbar.ini", AgentLine::HarvolaSection(1, "Write_Wait_ReadInterval=30\n") +
                                            line.Section("UPSName=" + Utf8ToCp1251("Стойка 1") +
                                                         "\nAcPass=" + AcPassHash(kPassword) + "\n"));
        ASSERT_TRUE(line.StartAgent(folder.Path()));
        // An answering agent is not enough; state must show the link as up, which can take several
        // poll cycles, hence the wait of up to 30 s.
        ASSERT_TRUE(WaitFor([&] { return Has(Ctl({"state"}).out, "\nups.link: да\n"); }, 30s)) << agent.Stderr();
    }

    // Runs zentrovactl to its end; stdin is not a terminal, so it never prompts.
    // input: given, one line on stdin; otherwise stdin is /dev/null.
    Result Ctl(std::vector<std::string> args, std::vector<std::string> env = {}, bool withPassword = true,
               std::optional<std::string> input = std::nullopt) {
        // Every run is aimed at this test's agent; a later --agent in args replaces it, as the
        // missing-agent test relies on when it expects exit code 3.
        std::vector<std::string> all{"--agent", "127.0.0.1:" + std::to_string(port)};
        // Added before args, so a test that passes its own --password must set withPassword to
        // false.
        if (withPassword)
            all.insert(all.end(), {"--password", kPassword});
        // The agent answers from memory, but a busy two-core machine may hold it up for seconds;
        // a test of the time-out names its own.
        if (std::find(args.begin(), args.end(), "--timeout") == args.end())
            all.insert(all.end(), {"--timeout", "10000"});
        // The caller's subcommand and its flags come after the global options.
        all.insert(all.end(), args.begin(), args.end());
        // env entries are NAME=value strings; input, when present, is the single line written to
        // stdin.
        return ctlRunner.Run(all, std::move(env), input);
    }

    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    // Restarts the agent after the settings file has been rewritten, then waits with only the
    // given password until the link shows up, since Ctl's default password is refused once it has
    // been changed.
    void RestartAgent(const std::string& password) {
        ASSERT_TRUE(line.StopAgent());
        ASSERT_TRUE(line.StartAgent(folder.Path()));
        auto ready = [&] { return Has(Ctl({"--password", password, "state"}, {}, false).out, "\nups.link: да\n"); };
        ASSERT_TRUE(WaitFor(ready, 30s)) << agent.Stderr();
    }
    // Counts newline characters, so "a\nb\n" gives 2 and a last line without a newline is not
    // counted.
    static int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

    // Declared first because members are built in declaration order, and line and ctlRunner are
    // given folder.Path() when they are constructed.
    TempProgramFolder folder;
    // A port of its own per test process, so that test processes may run side by side.
    AgentLine line{1, folder.Path()};
    // References into line and a port copied once; they stay valid for the whole life of the
    // fixture.
    SimulatedUps& ups = line.Ups();
    ChildProcess& agent = line.Agent();
    const int port = line.Port();
    CtlRunner ctlRunner{folder.Path()};
};

TEST_F(ZentrovactlTest, StateFollowsTheUpsInTextAndJson) {
    Result r = Ctl({"state"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The text form opens with a status line holding a time stamp that changes, so only its start
    // is compared.
    EXPECT_TRUE(r.out.starts_with("Состояние: от сети (данные на ")) << r.out;
    EXPECT_TRUE(Has(r.out, "\ninput.voltage: 229.40 V\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\nups.model: Simulated UPS 1500\n")) << r.out;
    EXPECT_FALSE(Has(r.out, "modbus.")) << r.out; // a smart line

    // Control changes the simulated input voltage, and the agent sees it only on a later poll, so
    // the new value is waited for rather than read once.
    ASSERT_EQ(ups.Control("voltage 215.5"), "OK voltage=215.5");
    EXPECT_TRUE(WaitFor([&] { return Has(Ctl({"state"}).out, "\ninput.voltage: 215.50 V\n"); }, 30s));

    // The password from the environment, the answer for a script: the same names, units beside.
    Result json = Ctl({"state", "--json"}, {"ZENTROVA_PASSWORD=" + std::string(kPassword)}, false);
    // This run has the password only in the environment, which shows the variable is enough
    // without --password.
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(Has(json.out, "\"input.voltage\": 215.50,")) << json.out;
    EXPECT_TRUE(Has(json.out, "\"ups.model\": \"Simulated UPS 1500\",")) << json.out;
    EXPECT_TRUE(Has(json.out, "\"ups.link\": true,")) << json.out;
    // A null unit marks a field without one; for those only the name is checked, and for the rest
    // the name must be followed by its unit string.
    const std::pair<const char*, const char*> kNamesAndUnits[] = {
        {"input.voltage", "V"},  {"output.voltage", "V"},       {"input.frequency", "Hz"},
        {"battery.charge", "%"}, {"battery.voltage", "V"},      {"battery.runtime", "min"},
        {"ups.load", "%"},       {"ups.temperature", "°C"},     {"ups.serial", nullptr},
        {"ups.status", nullptr}, {"ups.test.interval", nullptr}};
    // The leading newline and two spaces match only keys indented as top-level members, so a name
    // that appears inside another value does not count.
    for (auto [name, unit] : kNamesAndUnits) {
        EXPECT_TRUE(Has(json.out, "\n  \"" + std::string(name) + "\": ")) << name << "\n" << json.out;
        if (unit) {
            EXPECT_TRUE(Has(json.out, "\"" + std::string(name) + "\": \"" + unit + "\"")) << name << "\n" << json.out;
        }
    }

    // The record as it is, for whoever needs its field names.
    Result raw = Ctl({"state", "--raw", "--json"});
    // --raw keeps the record's own field names, here InVoltage_ with the same 215.50.
    EXPECT_TRUE(Has(raw.out, "\"InVoltage_\": 215.50,")) << raw.out;
}

TEST_F(ZentrovactlTest, ListShowsTheLinesOfTheAgentsComputer) {
    Result r = Ctl({"list"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The connect string travels in a field of 27 characters; a cut one is marked and explained.
    EXPECT_EQ(r.out, "Линий ИБП: 1\nUps1  127.0.0.1:" + std::to_string(port) + "  " + ups.Link().substr(0, 27) +
                         "…  Стойка 1\n");
    // The note on the cut goes to stderr, and stdout holds only the table.
    EXPECT_TRUE(Has(r.err, "27 символов")) << r.err;
}

// The exit codes are 4 for a refused password and 3 for an agent that cannot be reached.
TEST_F(ZentrovactlTest, AWrongPasswordAndAMissingAgentHaveTheirOwnExitCodes) {
    Result wrong = Ctl({"--password", "guess", "state"}, {}, false);
    EXPECT_EQ(wrong.exitCode, 4);
    EXPECT_TRUE(Has(wrong.err, ExchangeClient::kBadAnswerText)) << wrong.err;
    EXPECT_TRUE(Has(wrong.err, "неверный пароль")) << wrong.err;
    // The wrong password must not be echoed on either stream.
    EXPECT_FALSE(Has(wrong.err + wrong.out, "guess"));
    EXPECT_EQ(wrong.out, "");

    // Without a password and without a terminal to ask on, the refusal is reported at once.
    Result none = Ctl({"state"}, {}, false);
    EXPECT_EQ(none.exitCode, 4) << none.err;

    // port + 1 is expected to have no listener.
    Result gone = Ctl({"--agent", "127.0.0.1:" + std::to_string(port + 1), "state"});
    EXPECT_EQ(gone.exitCode, 3);
    EXPECT_TRUE(Has(gone.err, ExchangeClient::kNoAgentText)) << gone.err;
}

TEST_F(ZentrovactlTest, PowerOffSendsTheTwoSwitchOffBytesAPauseApart) {
    // Exit 2 with no 'Z' counted: without --yes the command is refused before anything reaches the
    // UPS.
    EXPECT_EQ(Ctl({"power-off"}).exitCode, 2); // not without --yes
    EXPECT_EQ(ups.CountReceived('Z'), 0);

    Result r = Ctl({"power-off", "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("Команда выполнена: power-off\n")) << r.out;
    EXPECT_TRUE(Has(r.out, ";2;")) << r.out; // the agent's row, printed with its number and importance
    EXPECT_TRUE(Has(r.out, "Отправлена команда отключения ИБП.\n")) << r.out;
    // The millisecond times at which the simulated UPS received each 'Z'; there must be exactly
    // two, at least 1500 ms apart.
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
    // The output shows the value before and after the step, 253 V becoming 257 V.
    EXPECT_EQ(r.out, "hi-transfer: 253 → 257 V\n");
    // state shows the new limit only after the agent's next poll.
    EXPECT_TRUE(WaitFor([&] { return Has(Ctl({"state"}).out, "\ninput.transfer.high: 257 V\n"); }, 30s));
}

TEST_F(ZentrovactlTest, SettingsSetAreStoredAndReadBack) {
    Result set = Ctl({"settings", "set", "SpinEditOverHeatVal=45", "CheckBoxOverHeatUPSOff=1",
                      "EditRunBeforeShutDown=/opt/ups/перед отключением.sh"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    // After a set, the whole settings list is printed, 28 lines with EditRunBeforeShutDown first,
    // and the path with spaces and Cyrillic text comes back unchanged.
    EXPECT_EQ(Lines(set.out), 28) << set.out;
    EXPECT_TRUE(set.out.starts_with("EditRunBeforeShutDown=/opt/ups/перед отключением.sh\n")) << set.out;

    Result get = Ctl({"settings"});
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(get.out, set.out);
    EXPECT_TRUE(Has(get.out, "\nSpinEditOverHeatVal=45\n"));
    EXPECT_TRUE(Has(get.out, "\nCheckBoxOverHeatUPSOff=1\n"));
    EXPECT_TRUE(Has(get.out, "\nSpinEditPauseBeforeUPSTurnOff=180\n")); // untouched fields keep their values
    // Checked in the settings file itself, not only through the agent.
    EXPECT_EQ(Tini(folder.DataPath("Tessbar.ini")).ReadString("Ups1", "SpinEditOverHeatVal", ""), "45");

    // Each one is refused with exit 2: a value that is not a number, 101, an unknown key, and a
    // pause value of 30 that the client does not accept.
    for (const char* bad :
         {"SpinEditOverHeatVal=hot", "SpinEditOverHeatVal=101", "NoSuchKey=1", "SpinEditPauseBeforeUPSTurnOff=30"}) {
        Result refused = Ctl({"settings", "set", bad});
        EXPECT_EQ(refused.exitCode, 2) << bad;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 2) << refused.err; // once, and the hint
    }
    // The settings are unchanged after the refused runs, so a refused pair writes nothing.
    EXPECT_EQ(Ctl({"settings"}).out, get.out);
}

TEST_F(ZentrovactlTest, TheLogIsReadAndCleared) {
    Result log = Ctl({"log"});
    EXPECT_EQ(log.exitCode, 0) << log.err;
    EXPECT_GE(Lines(log.out), 3) << log.out;
    // Rows are separated by semicolons, and the first row starts with "1;1;".
    EXPECT_TRUE(log.out.starts_with("1;1;")) << log.out;
    EXPECT_TRUE(Has(log.out, " запущено.\n")) << log.out;
    // The row for the established connection names the UPS's link as the port.
    EXPECT_TRUE(Has(log.out, "Связь с ИБП на порте " + ups.Link() + " установлена\n")) << log.out;

    Result last = Ctl({"log", "--count", "1"});
    EXPECT_EQ(Lines(last.out), 1) << last.out;

    // After clearing, the log holds a single row that records the clearing.
    Result clear = Ctl({"clear-log", "--yes"});
    EXPECT_EQ(clear.exitCode, 0) << clear.err;
    Result after = Ctl({"log"});
    EXPECT_EQ(Lines(after.out), 1) << after.out;
    EXPECT_TRUE(after.out.starts_with("1;1;")) << after.out;
    EXPECT_TRUE(Has(after.out, "Журнал событий очищен.")) << after.out;
}

TEST_F(ZentrovactlTest, ACommandWithTheLinkDownIsNotSentAndFails) {
    // "silent" makes the simulated UPS stop answering; the agent needs several missed polls before
    // state shows the link as lost, hence up to 60 s.
    ASSERT_EQ(ups.Control("silent").substr(0, 2), "OK");
    ASSERT_TRUE(WaitFor([&] { return Has(Ctl({"state"}).out, "Состояние: нет связи с ИБП"); }, 60s));
    // The count of 'W' bytes before the run; selftest must add none.
    const int selfTests = ups.CountReceived('W');
    Result r = Ctl({"selftest"});
    // Exit 6 with an empty stdout: the command is refused while the link is down and never reaches
    // the UPS.
    EXPECT_EQ(r.exitCode, 6) << r.err;
    EXPECT_TRUE(Has(r.err, "нет связи с ИБП")) << r.err;
    EXPECT_TRUE(Has(r.err, "не отправлена")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ups.CountReceived('W'), selfTests);
}

TEST_F(ZentrovactlTest, ARefusedCancelOffFailsWithTheAgentsRow) {
    // After this control command the simulated UPS answers the cancel as unsupported, so the
    // command is sent and shown in the agent's rows, yet the run ends with exit 7.
    ASSERT_EQ(ups.Control("lack 0x7F").substr(0, 2), "OK");
    Result r = Ctl({"cancel-off"});
    EXPECT_EQ(r.exitCode, 7) << r.err << r.out;
    EXPECT_TRUE(Has(r.out, "- отправлена команда: Отменить отключение ИБП.\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "Функция не поддерживается.\n")) << r.out;
    EXPECT_FALSE(Has(r.out, "Команда выполнена")) << r.out;
    EXPECT_TRUE(Has(r.err, "не выполнена")) << r.err;

    // Nothing to answer: said, and not sent.
    Result answer = Ctl({"answer", "act"});
    EXPECT_EQ(answer.exitCode, 7);
    EXPECT_TRUE(Has(answer.err, "не ждёт ответа")) << answer.err;
}

TEST_F(ZentrovactlTest, APasswordSetWithTheClientLetsInAndAWrongOneDoesNot) {
    // hash-password reads the line from stdin and prints its AcPassHash.
    Result hash = Ctl({"hash-password"}, {}, false, "n3w-pass");
    ASSERT_EQ(hash.exitCode, 0) << hash.err;
    EXPECT_EQ(hash.out, AcPassHash("n3w-pass") + "\n");

    Result set = Ctl({"config", "set-password", "1"}, {}, false, "n3w-pass");
    ASSERT_EQ(set.exitCode, 0) << set.err;
    // The hash is 16 characters, so substr(0, 16) drops the newline of the printed line.
    EXPECT_EQ(Tini(folder.DataPath("Tessbar.ini")).ReadString("Ups1", "AcPass", ""), hash.out.substr(0, 16));
    EXPECT_EQ(Tini(folder.DataPath("Tessbar.ini")).ReadString("Ups1", "UPSName", ""), "Стойка 1"); // the rest kept
    // Restarted so that the running agent is checked against the rewritten file.
    RestartAgent("n3w-pass");
    EXPECT_EQ(Ctl({"--password", "n3w-pass", "state"}, {}, false).exitCode, 0);
    EXPECT_EQ(Ctl({"--password", kPassword, "state"}, {}, false).exitCode, 4);

    // Bad input: nothing written.
    const std::string before = folder.ReadData("Tessbar.ini");
    // Each bad input leaves Tessbar.ini byte for byte as before: a closed stdin gives 9, a line
    // number missing from the file gives 8, and an unreadable --config gives 8.
    Result closed = Ctl({"config", "set-password", "1"}, {}, false);
    EXPECT_EQ(closed.exitCode, 9) << closed.err;
    EXPECT_TRUE(Has(closed.err, "стандартный вход закрыт")) << closed.err;
    Result noLine = Ctl({"config", "set-password", "2"}, {}, false, "x");
    EXPECT_EQ(noLine.exitCode, 8) << noLine.err;
    Result unreadable = Ctl({"config", "set-password", "1", "--config", folder.Path() + "/none.ini"}, {}, false, "x");
    EXPECT_EQ(unreadable.exitCode, 8) << unreadable.err;
    EXPECT_TRUE(Has(unreadable.err, "не удалось прочитать")) << unreadable.err;
    EXPECT_EQ(folder.ReadData("Tessbar.ini"), before);
    // hash-password with stdin closed also gives 9.
    EXPECT_EQ(Ctl({"hash-password"}, {}, false).exitCode, 9);
}

TEST_F(ZentrovactlTest, MetricsPassTheRealParserWithADeadAgentDown) {
    // Line 1 is the running agent; line 2 is configured but nothing answers on its port.
    folder.WriteData("metrics.ini", "[Harvola]\nLineCount=2\n[Ups1]\nComPort=" + ups.Link() +
                                        "\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(port) +
                                        "\nUPSName=" + Utf8ToCp1251("Стойка 1") + "\nAcPass=" + AcPassHash(kPassword) +
                                        "\n[Ups2]\nComPort=/dev/ttyS9\nUPSserverIP=127.0.0.1\nUDPport=" +
                                        std::to_string(FreeTcpPort()) + "\nUPSName=spare\n");
    const std::string prom = folder.Path() + "/zentrova.prom";
    Result r = Ctl({"metrics", "--all", "--config", folder.DataPath("metrics.ini"), "--output", prom}, {}, false);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // The parser of python3-prometheus-client; every sample as "name labels value" on stderr.
    const char* kParse = "import sys\n"
                         "from prometheus_client.parser import text_string_to_metric_families\n"
                         "for f in text_string_to_metric_families(open(sys.argv[1], encoding='utf-8').read()):\n"
                         "    assert f.type == 'gauge' and f.documentation, f.name\n"
                         "    for s in f.samples:\n"
                         "        print(s.name, s.labels['line'], s.labels['ups'], s.value, file=sys.stderr)\n";
    ChildProcess python;
    // Needs python3 with prometheus_client installed; the script prints the line label first, then
    // the ups label.
    ASSERT_TRUE(python.Start("/usr/bin/python3", {"-c", kParse, prom}, folder.Path()));
    auto status = python.Wait(60s);
    // A failed assertion in the script or a parse error makes python exit non-zero.
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << python.Stderr();
    const std::string parsed = python.Stderr();
    // zentrova_up is 1.0 for the live line and 0.0 for the dead one, and the dead line has no
    // voltage sample at all.
    EXPECT_TRUE(Has(parsed, "zentrova_up 1 Стойка 1 1.0\n")) << parsed;
    EXPECT_TRUE(Has(parsed, "zentrova_up 2 spare 0.0\n")) << parsed;
    EXPECT_TRUE(Has(parsed, "zentrova_input_voltage_volts 1 Стойка 1 229.4\n")) << parsed;
    EXPECT_TRUE(Has(parsed, "zentrova_battery_charge_percent 1 Стойка 1 ")) << parsed;
    EXPECT_FALSE(Has(parsed, "zentrova_input_voltage_volts 2 ")) << parsed;

    // The collector's file as an administrator set it up: a link is written through, a FIFO or a
    // device is never swapped for a regular file.
    const std::string real = folder.Path() + "/collector.prom";
    const std::string linked = folder.Path() + "/linked.prom";
    // A link to a file that does not exist yet; the metrics must be written through it, and the
    // link must be left in place.
    std::filesystem::create_symlink(real, linked);
    const std::string fifo = folder.Path() + "/fifo.prom";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = folder.Path() + "/null.prom";
    // A device reached through a link, to test the same refusal as the FIFO.
    std::filesystem::create_symlink("/dev/null", device);
    EXPECT_EQ(Ctl({"metrics", "--output", linked}).exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(linked));
    EXPECT_TRUE(Has(ReadFileBytes(real), "zentrova_up{")) << ReadFileBytes(real);
    for (const std::string& kept : {fifo, device}) {
        Result refused = Ctl({"metrics", "--output", kept});
        // Both are refused, and afterwards the FIFO is still a FIFO and the device is still a
        // link.
        EXPECT_NE(refused.exitCode, 0) << kept;
        EXPECT_TRUE(Has(refused.err, "не обычный файл")) << refused.err;
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_symlink(device));

    // One agent, named by its own list.
    Result one = Ctl({"metrics"});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_TRUE(Has(one.out, "zentrova_up{ups=\"Стойка 1\",line=\"1\"} 1\n")) << one.out;
}

} // namespace
} // namespace zentrova::test

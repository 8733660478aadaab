// The rules of the console's life in the tray and of its status watch, as tables: closing and
// hiding with and without a tray, the warnings a minute after start, the version answer, and the
// help pages a context number opens.
#include "console/core/ConsoleSiteKeys.h"
#include "console/core/HelpPages.h"
#include "console/core/StatusWatch.h"
#include "console/core/WindowLifeRules.h"

#include "shared/ServiceControl.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

// The table covers all four pairs of the two close flags. Only the close box with a tray keeps the
// program running: it hides the window and asks for a start-hide value of one to be written. Every
// other close is accepted, with no hide and no write.
TEST(WindowLifeRules, CloseHideAndStartHide) {
    // Each row holds the two inputs to OnClose, followed by the three fields of the CloseVerdict
    // expected back.
    struct Case {
        bool mainFormClose, tray;
        bool accept, hide, writeOne;
    } cases[] = {
        {false, true, false, true, true},   // close box with a tray: to the tray, next start hidden
        {true, true, true, false, false},   // "Закрыть Zentrova": ends, StartHide untouched
        {false, false, true, false, false}, // no tray: never hidden, closing ends the program
        {true, false, true, false, false},
    };
    for (const Case& c : cases) {
        CloseVerdict v = WindowLifeRules::OnClose(c.mainFormClose, c.tray);
        // The streamed flags name the failing row, since the loop carries no index.
        EXPECT_EQ(v.Accept, c.accept) << c.mainFormClose << c.tray;
        EXPECT_EQ(v.Hide, c.hide) << c.mainFormClose << c.tray;
        EXPECT_EQ(v.WriteStartHideOne, c.writeOne) << c.mainFormClose << c.tray;
    }
    // HideAfterStart holds only for the value 1 together with a tray. Both 0 and 2 give false, so
    // the stored value is compared for equality rather than treated as any non-zero value.
    EXPECT_TRUE(WindowLifeRules::HideAfterStart(1, true));
    EXPECT_FALSE(WindowLifeRules::HideAfterStart(0, true));
    EXPECT_FALSE(WindowLifeRules::HideAfterStart(2, true));
    EXPECT_FALSE(WindowLifeRules::HideAfterStart(1, false));
    // With a tray, closing the last window must not quit the application, because that window is
    // only hidden.
    EXPECT_TRUE(WindowLifeRules::QuitOnLastWindowClosed(false));
    EXPECT_FALSE(WindowLifeRules::QuitOnLastWindowClosed(true));
    EXPECT_FALSE(WindowLifeRules::MayWriteStartHide(true));
}

// Verdict combines the collected input, whether the service is installed and its state. It returns
// a warning, whether to start the service, a help context, a text and a caption.
TEST(StatusWatch, Verdicts) {
    struct Case {
        const char* name;
        WatchInput in;
        bool installed;
        int state;
        WatchWarning warning;
        bool start;
        // Help context 950 goes with every row that has UPS rows but no answer. 900 means agents
        // answer but no UPS is ready. 0 means nothing to show, both with zero UPS rows and when
        // all is well.
        int help;
    } cases[] = {
        {"NoUpsRows", {0, false, false, ""}, true, kServiceStopped, WatchWarning::None, false, 0},
        {"ServiceStopped", {2, false, false, ""}, true, kServiceStopped, WatchWarning::ServiceStopped, true, 950},
        {"ServiceRunningNoAnswer",
         {2, false, false, ""},
         true,
         kServiceRunning,
         WatchWarning::NoAgentAnswer,
         false,
         950},
        {"ServiceMissing", {2, false, false, ""}, false, kServiceUnknown, WatchWarning::None, false, 950},
        {"ServiceStarting", {2, false, false, ""}, true, kServiceStartPending, WatchWarning::None, false, 950},
        {"AgentsAnswerNoUps", {2, false, true, ""}, true, kServiceRunning, WatchWarning::UpsNotReached, false, 900},
        {"AllWell", {2, true, true, ""}, true, kServiceRunning, WatchWarning::None, false, 0},
    };
    for (const Case& c : cases) {
        // Zero UPS rows give no warning and context 0 even with a stopped service. With two rows,
        // the same stopped service asks for a start, and only the stopped state does so.
        WatchVerdict v = StatusWatch::Verdict(c.in, c.installed, c.state);
        EXPECT_EQ(v.Warning, c.warning) << c.name;
        EXPECT_EQ(v.StartService, c.start) << c.name;
        EXPECT_EQ(v.HelpContext, c.help) << c.name;
        // A warning text is present exactly when the warning is not None.
        EXPECT_EQ(v.Text.empty(), c.warning == WatchWarning::None) << c.name;
    }
    // The caption begins with a space and is compared byte for byte.
    EXPECT_EQ(StatusWatch::Verdict({2, false, false, ""}, true, kServiceStopped).Caption, " Harvola не запущена");
}

TEST(StatusWatch, CollectsRowsNamesAndFlags) {
    UpsListTable table;
    // Of these three rows, only two count as UPS rows, as the expected count of 2 shows. The
    // leading space of the second name is trimmed.
    table.Rows() = {UpsRow{1, 0, "Группа", "", 0, "", 1}, UpsRow{2, 1, " Стойка 1", "127.0.0.1", 7050},
                    UpsRow{3, 1, "Стойка 2 с очень длинным именем ", "127.0.0.1", 7051}};
    UpsSlots slots;
    slots.Rebuild(table);
    TUpsState state{};
    state.DataInUpsStateIsReady = true;
    state.UpsServerReady = true;
    // The polled state sets the data and server flags but not UPSReady. So AnyServer comes out
    // true while AnyReady stays false.
    slots.ApplyPoll(2, true, state, "");
    WatchInput in = StatusWatch::Collect(table, slots);
    EXPECT_EQ(in.UpsRows, 2);
    EXPECT_TRUE(in.AnyServer);
    EXPECT_FALSE(in.AnyReady);
    // The names are joined with no separator and cut by characters, not bytes: "Стойка 1" is 8
    // characters and the second name supplies 22 more, giving 30.
    EXPECT_EQ(in.Names, "Стойка 1Стойка 2 с очень длинн"); // 30 characters
    // The count gives c=1, the third field (true) gives srd=1 and the second (false) gives rd=0.
    // The version gains a v prefix, and the space in the names is encoded as %20.
    EXPECT_EQ(StatusWatch::VersionQuery({1, false, true, "a b"}, "1.0.0.0"), "c=1&srd=1&rd=0&ver=v1.0.0.0&ups=a%20b");
    // With no rows, the names read "N/A".
    EXPECT_EQ(StatusWatch::Collect(UpsListTable{}, slots).Names, "N/A");
}

TEST(StatusWatch, VersionAnswer) {
    // After the surrounding whitespace is trimmed, only an answer that starts with v, has more
    // after it and differs from v plus the running version gives a notice. Only the first line is
    // used. Tags are removed but the text between them is kept, and control bytes and invalid
    // UTF-8 bytes are dropped. The result is capped at 40 characters, so 2^20 nines become v plus
    // 39 nines.
    const std::pair<std::string, std::string> cases[] = {
        {"v1.0.0.0", ""},
        {"  v1.0.0.0\r\n", ""},
        {"v1.2", "Доступна новая версия v1.2"},
        {"v", ""},
        {"1.2", ""},
        {"", ""},
        {"v1.2\nsecond line", "Доступна новая версия v1.2"},
        {"<b>v1.3</b><script>x</script>", "Доступна новая версия v1.3x"},
        {"v1.4\x01\x1b[31m", "Доступна новая версия v1.4[31m"},
        {"v" + std::string(1 << 20, '9'), "Доступна новая версия v" + std::string(39, '9')},
        {"v2 \xff\xfe broken", "Доступна новая версия v2  broken"},
    };
    for (const auto& [answer, notice] : cases)
        EXPECT_EQ(StatusWatch::NewVersionNotice(answer, "1.0.0.0"), notice) << answer.substr(0, 40);
    // The cut falls after 40 characters here too: the last kept character is the space after
    // "обмена".
    EXPECT_EQ(StatusWatch::SanitizeAnswer("v3 Новая, с исправлениями ошибок обмена и ещё многим"),
              "v3 Новая, с исправлениями ошибок обмена ");
}

TEST(HelpPages, ContextsPagesAndFallback) {
    // Some contexts gain an anchor of the form #c plus the number, while others map to the bare
    // page. An unknown number such as 12345 falls back to index.html.
    const std::pair<int, std::string> cases[] = {
        {1, "index.html"},
        {10, "index.html"},
        {1000, "details.html"},
        {1100, "state.html"},
        {1200, "commands.html"},
        {1300, "parameters.html"},
        {1304, "parameters.html#c1304"},
        {1420, "settings.html#c1420"},
        {3010, "settings.html"},
        {1500, "planner.html"},
        {4000, "planner.html"},
        {1600, "log.html"},
        {1700, "charts.html"},
        {1830, "messages.html#c1830"},
        {6600, "messages.html"},
        {900, "ups-not-reached.html"},
        {950, "no-agent.html"},
        {12345, "index.html"},
    };
    for (const auto& [context, page] : cases)
        EXPECT_EQ(HelpPages::PageOf(context), page) << context;

    test::TempProgramFolder folder;
    std::string help = folder.Path() + "/help";
    // A folder that does not exist gives an empty result.
    EXPECT_EQ(HelpPages::Resolve(help, 1600), "");
    test::WriteFileBytes(folder.Path() + "/index.html", "");
    // With log.html absent, context 1600 falls back to index.html.
    EXPECT_EQ(HelpPages::Resolve(folder.Path(), 1600), folder.Path() + "/index.html");
    test::WriteFileBytes(folder.Path() + "/parameters.html", "");
    // Once the mapped page exists, the anchor is kept, so 1302 gives parameters.html#c1302.
    EXPECT_EQ(HelpPages::Resolve(folder.Path(), 1302), folder.Path() + "/parameters.html#c1302");
}

TEST(ConsoleSiteKeys, EmptyByDefaultAndOnlyWebAddresses) {
    test::TempProgramFolder folder;
    std::string ini = folder.DataPath("Kivra.ini");
    // With no file, every key reads empty.
    EXPECT_EQ(ConsoleSiteKeys::Read(ini).UpdateSite, "");
    // Only http and https values are kept: the file-scheme WebSite reads empty, and a trailing
    // slash is dropped.
    test::WriteFileBytes(ini, "[Main]\nUpdateSite=https://updates.example.org/\nWebSite=file:///etc/passwd\n"
                              "NotifyServiceSite=http://notify.example.org\n");
    ConsoleSiteKeys keys = ConsoleSiteKeys::Read(ini);
    EXPECT_EQ(keys.UpdateSite, "https://updates.example.org");
    EXPECT_EQ(keys.WebSite, "");
    EXPECT_EQ(keys.NotifyServiceSite, "http://notify.example.org");
    // Join puts a slash between the site and the path. An empty site gives an empty result rather
    // than a bare path.
    EXPECT_EQ(ConsoleSiteKeys::Join(keys.UpdateSite, ConsoleSiteKeys::kVersionPath),
              "https://updates.example.org/zentrova/scripts/checkversion.php");
    EXPECT_EQ(ConsoleSiteKeys::Join("", ConsoleSiteKeys::kAskPath), "");
}

} // namespace
} // namespace zentrova::console

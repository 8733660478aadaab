// The list editor's password hook, the checks of an agent's address, and the list request.
#include "console/core/ListEditRules.h"
#include "console/core/AgentUpsList.h"

#include "shared/AcPassHash.h"
#include "shared/ExchangePayloads.h"

#include <cstring>

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

// PasswordToStore keeps the remembered stored form when the typed value equals it, hashes any
// other non-empty typed value, and turns an empty typed value into an empty password.
TEST(PasswordHook, UnchangedKeptTypedTransformedClearedEmpty) {
    std::string stored = AcPassHash("old");
    // Passing the stored form back unchanged keeps it as it is, so an untouched password is not
    // hashed a second time.
    EXPECT_EQ(PasswordToStore(stored, stored), stored);
    EXPECT_EQ(PasswordToStore(stored, "new"), AcPassHash("new"));
    EXPECT_EQ(PasswordToStore(stored, ""), "");
    // A new row has nothing remembered: whatever is typed is transformed.
    EXPECT_EQ(PasswordToStore(std::nullopt, "pw"), AcPassHash("pw"));
    EXPECT_EQ(PasswordToStore(std::nullopt, ""), "");
    // An empty remembered string behaves like none: an empty entry still stores nothing.
    EXPECT_EQ(PasswordToStore(std::string(), ""), "");
    // The stored form is always 16 characters, whatever the length of the password.
    EXPECT_EQ(AcPassHash("new").size(), 16u);
}

struct EndpointCase {
    const char* ip;
    int port;
    bool ok;
};

class EndpointTest : public testing::TestWithParam<EndpointCase> {};

// EndpointProblem returns no value for a usable address and port, and a message otherwise.
TEST_P(EndpointTest, OnlyDottedIpv4AndPortsInRangeAreAsked) {
    auto problem = EndpointProblem(SlotEndpoint{GetParam().ip, GetParam().port, ""});
    EXPECT_EQ(!problem.has_value(), GetParam().ok) << GetParam().ip << ":" << GetParam().port;
}

// Ports 1 to 65535 pass, and 0, -1 and 65536 fail. Only a dotted IPv4 address whose parts stay
// within 255 passes; an empty string, a host name, IPv6 and trailing text are all refused.
INSTANTIATE_TEST_SUITE_P(Cases, EndpointTest,
                         testing::Values(EndpointCase{"127.0.0.1", 7050, true}, EndpointCase{"10.1.2.3", 1, true},
                                         EndpointCase{"10.1.2.3", 65535, true}, EndpointCase{"10.1.2.3", 0, false},
                                         EndpointCase{"10.1.2.3", 65536, false}, EndpointCase{"10.1.2.3", -1, false},
                                         EndpointCase{"", 7050, false}, EndpointCase{"host.local", 7050, false},
                                         EndpointCase{"300.1.1.1", 7050, false},
                                         EndpointCase{"10.0.0.1; rm -rf", 7050, false},
                                         EndpointCase{"::1", 7050, false}));

// The message quotes the bad address, or gives the bad port number.
TEST(EndpointProblem, SaysWhatIsWrong) {
    EXPECT_EQ(*EndpointProblem(SlotEndpoint{"abc", 7050, ""}),
              "Неверный IP адрес агента: \"abc\". Исправьте его в списке ИБП.");
    EXPECT_EQ(*EndpointProblem(SlotEndpoint{"1.2.3.4", 70000, ""}),
              "Неверный TCP порт агента: 70000. Исправьте его в списке ИБП.");
}

// An agent of lines, as the list request sees it; failing line numbers are not answered.
struct ScriptedAgent {
    // When false, every request goes unanswered.
    bool answers = true;
    // Line n of the agent is entry n - 1 here.
    std::vector<std::pair<std::string, std::string>> lines; // name, connect string
    std::vector<int> failing;
    std::vector<int> asked;

    bool operator()(void* payload) {
        TUpsListEntry e;
        std::memcpy(&e, payload, sizeof e);
        asked.push_back(e.LineNo);
        if (!answers || std::find(failing.begin(), failing.end(), e.LineNo) != failing.end())
            return false;
        e.LineCount = static_cast<int32_t>(lines.size());
        if (e.LineNo >= 1) {
            e.UPSName.Store(lines[static_cast<size_t>(e.LineNo - 1)].first);
            e.ComPort.Store(lines[static_cast<size_t>(e.LineNo - 1)].second);
            e.UPSserverIP.Store("10.0.0.5");
            e.UDPport = 7049 + e.LineNo;
        }
        std::memcpy(payload, &e, sizeof e);
        return true;
    }
};

TEST(AgentUpsList, LinesGoUnderANewGroupWithTheTypedPasswordsStoredForm) {
    ScriptedAgent agent;
    agent.lines = {{"Стойка", "COM1"}, {"lost", "COM2"}, {"Второй", "SNMP:m:10.0.0.8"}};
    agent.failing = {2};
    auto list = FetchAgentUpsList(std::ref(agent));
    ASSERT_TRUE(list);
    EXPECT_EQ(agent.asked, (std::vector<int>{0, 1, 2, 3}));
    UpsListTable t;
    t.AddUps("before", "1.1.1.1", 1, "");
    // The typed password's stored form is passed in and copied into each new row unchanged.
    int group = AppendAgentUpsList(t, *list, AcPassHash("pw"));
    // The four rows are the existing one, the new group, and the two lines that answered.
    ASSERT_EQ(t.Rows().size(), 4u);
    EXPECT_EQ(t.FindByKey(group)->UPSName, "Новая группа");
    // A new row's name joins the agent's name, the address:port it reports and the connect string,
    // with "на" before the connect string.
    EXPECT_EQ(t.Rows()[2].UPSName, "Стойка 10.0.0.5:7050 на COM1");
    EXPECT_EQ(t.Rows()[2].Parent_ID, group);
    EXPECT_EQ(t.Rows()[3].UPSName, "Второй 10.0.0.5:7052 на SNMP:m:10.0.0.8");
    EXPECT_EQ(t.Rows()[3].UDPport, 7052);
    EXPECT_EQ(t.Rows()[3].AcPass, AcPassHash("pw"));
}

TEST(AgentUpsList, NoLinesNoGroupAndNoAnswerNothing) {
    // An agent with no lines still answers the count request, so the fetch succeeds.
    ScriptedAgent empty;
    auto list = FetchAgentUpsList(std::ref(empty));
    ASSERT_TRUE(list);
    UpsListTable t;
    // No lines means no group is made: the call returns 0 and the table stays empty.
    EXPECT_EQ(AppendAgentUpsList(t, *list, ""), 0);
    EXPECT_TRUE(t.Empty());

    ScriptedAgent silent;
    silent.answers = false;
    // An agent that answers nothing, not even the count request, makes the fetch fail.
    EXPECT_FALSE(FetchAgentUpsList(std::ref(silent)));
    EXPECT_EQ(NoAnswerText("10.0.0.5", 7051), "Не удалось получить ответ от 10.0.0.5:7051");
}

// Every answer claims 2000000000 lines. The count is cut to kMaxAgentLines, so the fetch makes one
// count request plus one request per line up to that limit.
TEST(AgentUpsList, AGarbageLineCountIsCut) {
    int asked = 0;
    auto list = FetchAgentUpsList([&](void* payload) {
        ++asked;
        TUpsListEntry e;
        std::memcpy(&e, payload, sizeof e);
        e.LineCount = 2000000000;
        std::memcpy(payload, &e, sizeof e);
        return true;
    });
    ASSERT_TRUE(list);
    EXPECT_EQ(list->LineCount, kMaxAgentLines);
    EXPECT_EQ(asked, kMaxAgentLines + 1);
}

} // namespace
} // namespace zentrova::console

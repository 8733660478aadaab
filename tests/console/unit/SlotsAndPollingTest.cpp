// Slots rebuilt from the list, and the polling pass on agents with a clock of their own: an agent
// that answers is asked every pass, one that does not every fourth pass; the requests of a pass run
// side by side within a bound, one at a time per agent, and a transfer's pause is honoured.
#include "console/core/ListDisplay.h"
#include "console/core/PollPass.h"
#include "console/core/UpsSlots.h"

#include <algorithm>
#include <functional>
#include <map>

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

UpsListTable ThreeUpsAndAGroup() {
    UpsListTable t;
    t.AddUps("a", "10.0.0.1", 7050, "");
    int g = t.CreateNewGroupUps();
    int b = t.AddUps("b", "10.0.0.2", 7050, "");
    t.FindByKey(b)->Parent_ID = g;
    t.AddUps("c", "10.0.0.3", 7051, "");
    return t;
}

TEST(UpsSlots, OneSlotPerUpsRowInTableOrder) {
    UpsListTable t = ThreeUpsAndAGroup();
    UpsSlots slots;
    auto endpoints = slots.Rebuild(t);
    EXPECT_EQ(slots.UPSsCount(), 3);
    EXPECT_EQ(endpoints.size(), 3u);
    EXPECT_EQ(t.Rows()[0].UpsDataID, 1);
    EXPECT_EQ(t.Rows()[1].UpsDataID, 0);
    EXPECT_EQ(t.Rows()[2].UpsDataID, 2);
    EXPECT_EQ(t.Rows()[3].UpsDataID, 3);
    EXPECT_EQ(slots.Slot(3)->IpPort, 7051);
    EXPECT_EQ(slots.Slot(0), nullptr);
    EXPECT_EQ(slots.Slot(4), nullptr);
}

TEST(UpsSlots, GroupsOnlyGiveNoSlots) {
    UpsListTable t;
    t.CreateNewGroupUps();
    UpsSlots slots;
    slots.Rebuild(t);
    EXPECT_EQ(slots.UPSsCount(), 0);
}

TEST(UpsSlots, MoreThan1024RowsEachHaveASlotOfTheirOwn) {
    UpsListTable t;
    for (int i = 0; i < 1100; ++i)
        t.AddUps("u", "10.0.0.1", 1000 + i, "");
    UpsSlots slots;
    slots.Rebuild(t);
    EXPECT_EQ(slots.UPSsCount(), 1100);
    EXPECT_EQ(t.Rows()[1099].UpsDataID, 1100);
    EXPECT_EQ(slots.Slot(1025)->IpPort, 2024);
}

TEST(UpsSlots, ASlotWhoseEndpointChangedStartsEmpty) {
    UpsListTable t = ThreeUpsAndAGroup();
    UpsSlots slots;
    slots.Rebuild(t);
    TUpsState state{};
    state.DataInUpsStateIsReady = true;
    state.InVoltage_ = 23000;
    state.UpsModel.Store("first");
    for (int i = 1; i <= 3; ++i)
        slots.ApplyPoll(i, true, state, "");
    // The first row is deleted: slot 1 now serves b, slot 2 serves c.
    t.Rows().erase(t.Rows().begin());
    slots.Rebuild(t);
    EXPECT_EQ(slots.Slot(1)->Ip, "10.0.0.2");
    EXPECT_EQ(slots.Slot(1)->UpsState.InVoltage_, 0);
    EXPECT_EQ(slots.Slot(1)->UpsState.UpsModel.Load(), "");
    // A rename keeps the endpoint and with it the last state (not ready until the next answer).
    UpsListTable same = t;
    for (UpsRow& row : same.Rows())
        if (row.UpsDataID == 1)
            row.UPSName = "renamed";
    slots.ApplyPoll(1, true, state, "");
    slots.Rebuild(same);
    EXPECT_EQ(slots.Slot(1)->UpsState.UpsModel.Load(), "first");
    EXPECT_FALSE(slots.Slot(1)->UpsState.DataInUpsStateIsReady);
    EXPECT_EQ(slots.Slot(1)->Name, "renamed");
}

TEST(UpsSlots, AFailureKeepsTheLastValuesAndTheWholeErrorText) {
    UpsListTable t = ThreeUpsAndAGroup();
    UpsSlots slots;
    slots.Rebuild(t);
    TUpsState state{};
    state.DataInUpsStateIsReady = true;
    state.InVoltage_ = 23000;
    slots.ApplyPoll(1, true, state, "");
    EXPECT_EQ(slots.OnlineCount(), 1);
    std::string longText(120, 'x');
    slots.ApplyPoll(1, false, TUpsState{}, longText);
    EXPECT_FALSE(slots.Slot(1)->UpsState.DataInUpsStateIsReady);
    EXPECT_EQ(slots.Slot(1)->UpsState.InVoltage_, 23000);
    EXPECT_TRUE(slots.Slot(1)->OnExchangeError);
    EXPECT_EQ(slots.Slot(1)->LastExchangeErrorText, longText);
    EXPECT_EQ(slots.OnlineCount(), 0);
}

// Agents on a clock of their own: each request takes its agent's time, and a wait moves the clock
// to the next end, so a pass over hung agents runs in no time and its length can be checked.
class FakeAgents : public PollExchanges {
public:
    struct Agent {
        std::chrono::milliseconds latency{2};
        bool answers = true;
    };
    struct Request {
        int slot;
        int port;
        TimePoint end;
    };

    TimePoint now{};
    std::map<int, Agent> agents;            // by port; others answer in 2 ms
    std::vector<std::pair<int, int>> begun; // slot, port
    std::vector<int> abandoned;
    int mostInFlight = 0;
    bool twoAtOnceToOneAgent = false;
    std::function<void()> onWait; // runs at each wait, with the clock where it is

    TimePoint Now() const { return now; }

    void Begin(int slot, const SlotEndpoint& e) override {
        begun.emplace_back(slot, e.IpPort);
        for (const Request& r : m_pending)
            twoAtOnceToOneAgent |= r.port == e.IpPort;
        m_pending.push_back(Request{slot, e.IpPort, now + agents[e.IpPort].latency});
        mostInFlight = std::max(mostInFlight, static_cast<int>(m_pending.size()));
    }
    void Abandon(int slot) override {
        abandoned.push_back(slot);
        std::erase_if(m_pending, [slot](const Request& r) { return r.slot == slot; });
    }
    void WaitForResults(TimePoint until, std::vector<PollResult>& results) override {
        if (onWait)
            onWait();
        TimePoint next = until;
        for (const Request& r : m_pending)
            next = std::min(next, r.end);
        now = std::max(now, next);
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->end > now) {
                ++it;
                continue;
            }
            PollResult r;
            r.Slot = it->slot;
            r.Ok = agents[it->port].answers;
            r.State.DataInUpsStateIsReady = r.Ok;
            r.ErrorText = r.Ok ? "" : "silent";
            results.push_back(r);
            it = m_pending.erase(it);
        }
    }

private:
    std::vector<Request> m_pending;
};

std::vector<SlotEndpoint> Agents(int count) {
    std::vector<SlotEndpoint> endpoints;
    for (int i = 1; i <= count; ++i)
        endpoints.push_back({"127.0.0.1", i, ""});
    return endpoints;
}

struct PassCase {
    const char* name;
    int rows;
    int silentEvery; // every n-th row (from the n-th) hangs for the read time-out
    int silentCount;
    int maxInFlight;
    long long maxFirstPassMs; // the sum of the requests would be many times longer
    int mostInFlight;
};

class PollPassCost : public testing::TestWithParam<PassCase> {};

TEST_P(PollPassCost, APassCostsAboutItsSlowestRequestAndNeverExceedsTheBound) {
    const PassCase& c = GetParam();
    FakeAgents agents;
    for (int i = 1, n = 0; i <= c.rows && n < c.silentCount; ++i)
        if (i % c.silentEvery == 0 || c.silentEvery == 1) {
            agents.agents[i] = {std::chrono::milliseconds(500), false};
            ++n;
        }
    PollPass pass([&] { return agents.Now(); });
    pass.SetEndpoints(Agents(c.rows));
    pass.SetMaxInFlight(c.maxInFlight);
    int reported = 0;
    PollPass::Controls controls;
    controls.done = [&](const PollResult&) { ++reported; };
    PollPass::Outcome first = pass.Run(agents, controls);
    EXPECT_EQ(first.requests, c.rows);
    EXPECT_EQ(reported, c.rows);
    EXPECT_LE(first.duration.count(), c.maxFirstPassMs);
    EXPECT_EQ(agents.mostInFlight, c.mostInFlight);
    EXPECT_EQ(first.maxInFlight, c.mostInFlight);
    // The next three passes leave the silent agents alone and cost only the live ones.
    for (int p = 2; p <= 4; ++p) {
        PollPass::Outcome o = pass.Run(agents, controls);
        EXPECT_EQ(o.requests, c.rows - c.silentCount) << p;
        EXPECT_LT(o.duration.count(), 500) << p;
    }
    EXPECT_EQ(pass.Run(agents, controls).requests, c.rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, PollPassCost,
                         testing::Values(PassCase{"OneLiveFortySilent", 41, 1, 40, 64, 500, 41},
                                         // A hundred hung and twenty unreachable rows spread over a thousand.
                                         PassCase{"ThousandRowsAHundredTwentyHung", 1024, 8, 120, 64, 2500, 64},
                                         PassCase{"OneAtATimeIsTheSum", 5, 2, 2, 1, 1006, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PollPass, ADeadAgentIsAskedEveryFourthPassAndEveryPassOnceBack) {
    FakeAgents agents;
    agents.agents[2] = {std::chrono::milliseconds(500), false};
    PollPass pass([&] { return agents.Now(); });
    pass.SetEndpoints(Agents(2));
    std::vector<int> secondAskedOnPass;
    auto runPasses = [&](int from, int to) {
        for (int p = from; p <= to; ++p) {
            agents.begun.clear();
            pass.Run(agents, {});
            EXPECT_EQ(std::count(agents.begun.begin(), agents.begun.end(), std::pair{1, 1}), 1) << p;
            if (std::count(agents.begun.begin(), agents.begun.end(), std::pair{2, 2}))
                secondAskedOnPass.push_back(p);
        }
    };
    runPasses(1, 9);
    EXPECT_EQ(secondAskedOnPass, (std::vector<int>{1, 5, 9}));
    agents.agents[2] = {};
    secondAskedOnPass.clear();
    runPasses(10, 16);
    // Asked again on pass 13 (the next fourth), then on every pass.
    EXPECT_EQ(secondAskedOnPass, (std::vector<int>{13, 14, 15, 16}));
}

// Rows without an address or port (a list of 65 536 empty rows) once cost the poller a failed
// request each every fourth pass, and the window a result each: seconds of processor a minute.
TEST(PollPass, AnEmptyRowCostsThePassNothingAndItsRowSaysWhy) {
    UpsListTable t;
    for (int i = 1; i <= 65536; ++i) {
        UpsRow row;
        row.Key_ID = row.Parent_ID = i;
        row.UPSserverIP = i % 2 ? "10.0.0.1" : "";
        t.Rows().push_back(row);
    }
    const int live = t.AddUps("live", "127.0.0.1", 7, "");
    t.AddUps("no address", "", 7050, "");
    UpsSlots slots;
    FakeAgents agents;
    PollPass pass([&] { return agents.Now(); });
    pass.SetEndpoints(slots.Rebuild(t));
    EXPECT_EQ(pass.Count(), 1u);
    std::vector<int> reported;
    PollPass::Controls controls;
    controls.done = [&](const PollResult& r) { reported.push_back(r.Slot); };
    for (int p = 1; p <= 4; ++p) {
        PollPass::Outcome o = pass.Run(agents, controls);
        EXPECT_EQ(o.requests, 1) << p;
        EXPECT_EQ(o.duration.count(), 2) << p; // the live agent's answer alone
    }
    const int liveSlot = t.FindByKey(live)->UpsDataID;
    EXPECT_EQ(reported, std::vector<int>(4, liveSlot));
    EXPECT_EQ(agents.begun, (std::vector<std::pair<int, int>>(4, {liveSlot, 7})));
    // The rows tell why they are not asked, from the start and without a pass.
    UpdateUpsDataTable(t, slots, '.');
    EXPECT_EQ(t.Rows()[0].State, "Неверный TCP порт агента: 0. Исправьте его в списке ИБП.");
    EXPECT_EQ(t.Rows()[1].State, "Неверный IP адрес агента: \"\". Исправьте его в списке ИБП.");
    EXPECT_EQ(t.Rows().back().State, "Неверный IP адрес агента: \"\". Исправьте его в списке ИБП.");
    EXPECT_EQ(t.Rows().back().Uin, "N/A");
}

TEST(PollPass, RowsOfOneAgentAreAskedOneAfterAnotherInSlotOrder) {
    FakeAgents agents;
    agents.agents[7] = {std::chrono::milliseconds(100), true};
    PollPass pass([&] { return agents.Now(); });
    // Slots 1, 3 and 5 reach one agent (port 7), the second with its own password.
    pass.SetEndpoints({{"127.0.0.1", 7, ""},
                       {"127.0.0.1", 2, ""},
                       {"127.0.0.1", 7, "0123456789ABCDEF"},
                       {"127.0.0.1", 4, ""},
                       {"127.0.0.1", 7, ""}});
    std::vector<int> reported;
    PollPass::Controls controls;
    controls.done = [&](const PollResult& r) { reported.push_back(r.Slot); };
    PollPass::Outcome o = pass.Run(agents, controls);
    EXPECT_FALSE(agents.twoAtOnceToOneAgent);
    std::vector<int> agentSlots;
    for (auto [slot, port] : agents.begun)
        if (port == 7)
            agentSlots.push_back(slot);
    EXPECT_EQ(agentSlots, (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(reported.size(), 5u);
    // The other agents did not wait for them.
    EXPECT_EQ(reported.front(), 2);
    EXPECT_EQ(o.duration.count(), 300);
}

struct HoldCase {
    const char* name;
    int heldPort; // 0: every agent
    int fromMs;   // the transfer begins this long into the pass
    std::vector<int> begunSlots;
    std::vector<int> reportedSlots;
    std::vector<int> abandonedSlots;
};

class PollPassHold : public testing::TestWithParam<HoldCase> {};

TEST_P(PollPassHold, NothingRunsToAHeldAgentAndThePassAfterTheTransferAsksItAsDue) {
    const HoldCase& c = GetParam();
    FakeAgents agents;
    agents.agents[2] = {std::chrono::milliseconds(300), true};
    PollPass pass([&] { return agents.Now(); });
    pass.SetEndpoints(Agents(3));
    bool holding = c.fromMs == 0;
    const auto passStart = agents.now;
    agents.onWait = [&] { holding |= agents.now - passStart >= std::chrono::milliseconds(c.fromMs); };
    std::vector<int> reported;
    PollPass::Controls controls;
    controls.held = [&](const SlotEndpoint& e) { return holding && (c.heldPort == 0 || e.IpPort == c.heldPort); };
    controls.done = [&](const PollResult& r) { reported.push_back(r.Slot); };
    pass.Run(agents, controls);
    std::vector<int> begun;
    for (auto [slot, port] : agents.begun)
        begun.push_back(slot);
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(begun, c.begunSlots);
    EXPECT_EQ(reported, c.reportedSlots);
    EXPECT_EQ(agents.abandoned, c.abandonedSlots);
    if (c.fromMs == 0) {
        EXPECT_EQ(pass.ReadCountAttempt(2), 0); // its phase waits with it
    }
    // The transfer ends: the next pass asks the held agent.
    holding = false;
    agents.onWait = nullptr;
    agents.begun.clear();
    pass.Run(agents, {});
    EXPECT_EQ(std::count_if(agents.begun.begin(), agents.begun.end(), [](auto b) { return b.first == 2; }), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PollPassHold,
                         testing::Values(HoldCase{"OneAgentFromTheStart", 2, 0, {1, 3}, {1, 3}, {}},
                                         HoldCase{"OneAgentMidRequest", 2, 100, {1, 2, 3}, {1, 3}, {2}},
                                         HoldCase{"EveryAgent", 0, 0, {}, {}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PollPass, StopDropsWhatIsUnderWayAndBeginsNothingMore) {
    FakeAgents agents;
    agents.agents[3] = {std::chrono::milliseconds(500), false};
    PollPass pass([&] { return agents.Now(); });
    pass.SetEndpoints(Agents(5));
    pass.SetMaxInFlight(3);
    std::vector<PollResult> results;
    PollPass::Controls controls;
    controls.stop = [&] { return !results.empty(); };
    controls.done = [&](const PollResult& r) { results.push_back(r); };
    PollPass::Outcome o = pass.Run(agents, controls);
    // Slots 1 to 3 began; 1 and 2 answered at once, then the stop dropped 3 and left 4 and 5.
    EXPECT_EQ(o.requests, 3);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(agents.abandoned, (std::vector<int>{3}));
    EXPECT_LE(o.duration.count(), PollPass::kCheckEvery.count());
    EXPECT_EQ(pass.ReadCountAttempt(4), 0);
}

} // namespace
} // namespace zentrova::console

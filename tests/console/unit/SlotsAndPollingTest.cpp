// Slots rebuilt from the list, and the polling pass's rule: an agent that answers is asked every
// pass, one that does not every fourth pass.
#include "console/core/PollPass.h"
#include "console/core/UpsSlots.h"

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

TEST(PollPass, ADeadAgentIsAskedEveryFourthPassAndEveryPassOnceBack) {
    PollPass pass;
    pass.SetEndpoints({{"10.0.0.1", 1, ""}, {"10.0.0.2", 2, ""}});
    bool secondAlive = false;
    std::vector<int> asked;
    auto exchange = [&](const SlotEndpoint& e, TUpsState& s, std::string& err) {
        asked.push_back(e.IpPort);
        if (e.IpPort == 2 && !secondAlive) {
            err = "down";
            return false;
        }
        s = TUpsState{};
        s.DataInUpsStateIsReady = true;
        return true;
    };
    auto never = [] { return false; };
    std::vector<int> secondAskedOnPass;
    for (int p = 1; p <= 9; ++p) {
        asked.clear();
        pass.Run(exchange, never, [](const PollResult&) {});
        if (std::count(asked.begin(), asked.end(), 2))
            secondAskedOnPass.push_back(p);
        EXPECT_EQ(std::count(asked.begin(), asked.end(), 1), 1) << p;
    }
    EXPECT_EQ(secondAskedOnPass, (std::vector<int>{1, 5, 9}));
    secondAlive = true;
    secondAskedOnPass.clear();
    for (int p = 10; p <= 16; ++p) {
        asked.clear();
        pass.Run(exchange, never, [](const PollResult&) {});
        if (std::count(asked.begin(), asked.end(), 2))
            secondAskedOnPass.push_back(p);
    }
    // Asked again on pass 13 (the next fourth), then on every pass.
    EXPECT_EQ(secondAskedOnPass, (std::vector<int>{13, 14, 15, 16}));
}

TEST(PollPass, StopEndsThePassBeforeTheNextSlot) {
    PollPass pass;
    pass.SetEndpoints({{"a", 1, ""}, {"b", 2, ""}, {"c", 3, ""}});
    int calls = 0;
    std::vector<PollResult> results;
    int sent = pass.Run(
        [&](const SlotEndpoint&, TUpsState&, std::string&) {
            ++calls;
            return true;
        },
        [&] { return calls == 2; }, [&](const PollResult& r) { results.push_back(r); });
    EXPECT_EQ(sent, 2);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].Slot, 2);
}

} // namespace
} // namespace zentrova::console

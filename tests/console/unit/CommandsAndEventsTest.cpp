// The logic under the commands panel and the event window: the step request's machine driven by
// a fake clock, the event window's rows and default-action texts, the battery date's two forms,
// and the tickets that keep an answer from landing on another UPS.
#include "console/core/EventRows.h"
#include "console/core/RequestTicket.h"
#include "console/core/StepRequest.h"
#include "console/core/UpsCommands.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zentrova::console {
namespace {

using Clock = std::chrono::steady_clock;
using Outcome = StepRequest::Outcome;

// Builds an agent's answer to a step command with only the id, the executed flag and rParam set.
// The value-initialised rest is zero, so the step machine sees nothing else.
TUpsCommand Answer(int32_t id, bool executed, double rParam) {
    TUpsCommand c{};
    c.CmdId = id;
    c.CmdExecuted = executed;
    c.rParam = rParam;
    return c;
}

// One scripted run of the step machine: the first send's result, the repeat whose answer reports
// execution, the rParam it carries, the repeat whose send fails, and the expected end, value and
// repeat count. Repeats are counted from 1, so 0 in executedOnRepeat or failOnRepeat never
// matches.
struct StepCase {
    const char* name;
    bool firstOk;
    int executedOnRepeat; // 0: never
    double rParam;
    int failOnRepeat; // 0: no send fails
    Outcome outcome;
    int value;
    int repeats;
};

class StepRequestTest : public testing::TestWithParam<StepCase> {};

TEST_P(StepRequestTest, Runs) {
    const StepCase& c = GetParam();
    StepRequest step;
    // The fake clock starts at the clock's epoch and moves only by whole pauses, so Due is asked
    // exactly at the end of each pause.
    Clock::time_point now{};
    TUpsCommand first = step.Begin(20, 4711);
    EXPECT_EQ(first.CommandIndex, 20);
    EXPECT_EQ(first.CmdId, 4711);
    // A successful first send returns Running and starts the first pause at now. A failed one ends
    // at once with FirstFailed and zero repeats, so the loop never runs.
    Outcome outcome = step.OnFirstResult(c.firstOk, now);
    while (outcome == Outcome::Running) {
        // Nothing goes out before the pause is over.
        EXPECT_FALSE(step.Due(now + std::chrono::milliseconds(499)));
        now += StepRequest::kPause;
        // Due lets one send out at the end of the pause and already counts it. That is why
        // Repeats() below reads 1 on the first repeat, and why a second Due at the same instant is
        // false.
        ASSERT_TRUE(step.Due(now));
        EXPECT_FALSE(step.Due(now)) << "one send at a time";
        EXPECT_EQ(step.Command().CmdId, 4711);
        int k = step.Repeats();
        // A failed repeat send ends the run as NotExecuted with the count at that send, as
        // FailedRepeatEnds shows with 3.
        bool ok = k != c.failOnRepeat;
        // Every answer carries the command's own id. Only the chosen repeat's answer says
        // executed; the others keep the machine Running until the repeat limit.
        outcome = step.OnRepeatResult(ok, Answer(4711, k == c.executedOnRepeat, c.rParam), now);
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(step.Repeats(), c.repeats);
    // The value is checked only after Executed. The cases expect rParam 239.6 to give 240, -1 to
    // give 0 and 1e9 to be clamped to 65535.
    if (outcome == Outcome::Executed)
        EXPECT_EQ(step.Value(), c.value);
    EXPECT_FALSE(step.Running());
}

// A NaN rParam with the executed flag set must still end as NotExecuted rather than be turned into
// a number.
const double kNaN = std::nan("");

// NeverEndsAfter21Repeats shows the limit: with no executed answer the machine stops after repeat
// 21 as NotExecuted.
INSTANTIATE_TEST_SUITE_P(
    Cases, StepRequestTest,
    testing::Values(StepCase{"ExecutedOnFirstRepeat", true, 1, 239.6, 0, Outcome::Executed, 240, 1},
                    StepCase{"ExecutedOnRepeat5", true, 5, 12, 0, Outcome::Executed, 12, 5},
                    StepCase{"NeverEndsAfter21Repeats", true, 0, 0, 0, Outcome::NotExecuted, 0, 21},
                    StepCase{"FirstSendFails", false, 1, 0, 0, Outcome::FirstFailed, 0, 0},
                    StepCase{"FailedRepeatEnds", true, 5, 0, 3, Outcome::NotExecuted, 0, 3},
                    StepCase{"MinusOneIsZero", true, 1, -1, 0, Outcome::Executed, 0, 1},
                    StepCase{"ClampedTo65535", true, 1, 1e9, 0, Outcome::Executed, 65535, 1},
                    StepCase{"NaNIsNotExecuted", true, 1, kNaN, 0, Outcome::NotExecuted, 0, 1}),
    [](const auto& info) { return info.param.name; });

// Only an answer whose CmdId matches the one given to Begin counts. Here command 1 gets an
// executed answer for command 2 and stays Running.
TEST(StepRequest, AnswerOfAnotherCommandIsNotItsExecution) {
    StepRequest step;
    step.Begin(30, 1);
    step.OnFirstResult(true, {});
    // OnFirstResult was given the epoch, so the first repeat is due exactly one kPause later.
    ASSERT_TRUE(step.Due(Clock::time_point{} + StepRequest::kPause));
    EXPECT_EQ(step.OnRepeatResult(true, Answer(2, true, 5), {}), Outcome::Running);
}

// Ready settings with every fault, planner and overheat action ticked, a charge threshold of 20
// and a temperature threshold of 50. The default-action texts therefore list all actions and show
// both numbers.
TUpsSetting Settings() {
    TUpsSetting s{};
    s.UpsSettingReady = true;
    s.SpinEditMinLoadEventFaul = 20;
    s.SpinEditOverHeatVal = 50;
    s.CheckBoxRunPrgFaulEventFaul = true;
    s.CheckBoxShutDownPCfaul = true;
    s.ComboBoxMethodShutDownPCfaul = 1;
    s.CheckBoxSutDownUPSFaul = true;
    s.CheckBoxRunPrgPlanner = true;
    s.CheckBoxSutDownComputerPlanner = true;
    s.CheckBoxShutDownUPSPlanner = true;
    s.CheckBoxOverHeatUPSOff = true;
    return s;
}

// One default-action case: which of the three events are raised, the planner event type, the
// user's answer to each event, whether settings are ready, and the expected text. In the cases,
// answer 1 drops the threshold prefix and answer 2 gives the cancelled text.
struct ActionCase {
    const char* name;
    bool fault, planner, heat;
    int plannerType, faultAnswer, plannerAnswer, heatAnswer;
    bool ready;
    const char* text;
    bool noActions = false; // settings without any action ticked
};

class DefaultActionTest : public testing::TestWithParam<ActionCase> {};

TEST_P(DefaultActionTest, Text) {
    const ActionCase& c = GetParam();
    TUpsSetting s = Settings();
    // Empty settings tick no action. The thresholds are set to 50 again so the prefix still shows
    // a number while the text says nothing will be done.
    if (c.noActions) {
        s = TUpsSetting{};
        s.SpinEditMinLoadEventFaul = 50;
        s.SpinEditOverHeatVal = 50;
    }
    s.UpsSettingReady = c.ready;
    TUpsState t{};
    t.EventPowerFault = c.fault;
    t.EventPlanner = c.planner;
    t.EventOwerHeat = c.heat;
    t.PlannerEventType = static_cast<uint8_t>(c.plannerType);
    t.UserCommandToEventPowerFault = static_cast<uint8_t>(c.faultAnswer);
    t.UserCommandToEventPlanner = static_cast<uint8_t>(c.plannerAnswer);
    t.UserCommandToEventOverHeat = static_cast<uint8_t>(c.heatAnswer);
    // The charge and temperature appear in brackets after the thresholds; the cases expect 87 and
    // 5512 to show as 87 and 55.
    t.BatteryCharge = 87;
    t.Temperature_ = 5512;
    EXPECT_EQ(DefaultActionText(s, t), c.text);
}

// Not-ready settings and an unknown planner type both give an empty text. When fault and planner
// are both raised, their texts follow each other with the fault text first.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultActionTest,
    testing::Values(
        ActionCase{
            "Fault", true, false, false, 0, 0, 0, 0, true,
            "При падении заряда до 20(87): выполнение внеш. приложения; перевод ПК в режим сна; отключение ИБП; "},
        ActionCase{"FaultActNow", true, false, false, 0, 1, 0, 0, true,
                   "выполнение внеш. приложения; перевод ПК в режим сна; отключение ИБП; "},
        ActionCase{"FaultCancelled", true, false, false, 0, 2, 0, 0, true, "отключение ИБП отменено; "},
        ActionCase{"NotReady", true, false, false, 0, 0, 0, 0, false, ""},
        ActionCase{"PlannerOn", false, true, false, 0, 0, 0, 0, true, "будет выполнено включение ИБП; "},
        ActionCase{"PlannerOff", false, true, false, 1, 0, 0, 0, true,
                   "выполнение внеш. приложения; откючение ПК; отключение ИБП; "},
        ActionCase{"PlannerCalibration", false, true, false, 2, 0, 0, 0, true, "будет выполнена калибровка ИБП; "},
        ActionCase{"PlannerCancelled", false, true, false, 1, 0, 2, 0, true, "отменено; "},
        ActionCase{"PlannerUnknownType", false, true, false, 7, 0, 0, 0, true, ""},
        ActionCase{"Heat", false, false, true, 0, 0, 0, 0, true, "При достижении температуры 50(55): отключение ИБП; "},
        ActionCase{"FaultAndPlannerJoin", true, true, false, 2, 2, 0, 0, true,
                   "отключение ИБП отменено; будет выполнена калибровка ИБП; "},
        // Nothing configured: the line says so instead of stopping at its colon.
        ActionCase{"FaultNothingConfigured", true, false, false, 0, 0, 0, 0, true,
                   "При падении заряда до 50(87): ничего не будет выполнено; ", true},
        ActionCase{"FaultActNowNothingConfigured", true, false, false, 0, 1, 0, 0, true, "ничего не будет выполнено; ",
                   true},
        ActionCase{"PlannerOffNothingConfigured", false, true, false, 1, 0, 0, 0, true, "ничего не будет выполнено; ",
                   true},
        ActionCase{"HeatNothingConfigured", false, false, true, 0, 0, 0, 0, true,
                   "При достижении температуры 50(55): ничего не будет выполнено; ", true}),
    [](const auto& info) { return info.param.name; });

// Two agents, a in slot 1 and b in slot 2, are both marked as having data and an answering server,
// so only the events each test sets make rows.
class EventRowsTest : public testing::Test {
protected:
    void SetUp() override {
        table.AddUps("a", "10.0.0.1", 7050, "");
        table.AddUps("b", "10.0.0.2", 7051, "");
        // Rebuild numbers the slots from 1 in the table's order; the tests address b as slot 2.
        slots.Rebuild(table);
        for (int i = 1; i <= 2; ++i) {
            TUpsState& s = slots.Slot(i)->UpsState;
            s.DataInUpsStateIsReady = true;
            s.UpsServerReady = true;
        }
    }
    UpsListTable table;
    UpsSlots slots;
    EventRows rows;
};

TEST_F(EventRowsTest, RowsFollowTheSlotsAndKeepTheirAgent) {
    EXPECT_FALSE(rows.Update(slots, false).Inserted);
    slots.Slot(2)->UpsState.EventPowerFault = true;
    slots.Slot(2)->UpsState.LedOnBattery = true;
    // The first failure makes one row for b. Its settings are not loaded yet, so the default
    // action is empty, slot 2 is listed as needing settings, and one balloon carries the UPS name.
    EventChanges c = rows.Update(slots, true);
    EXPECT_TRUE(c.Inserted);
    ASSERT_EQ(rows.Rows().size(), 1u);
    const EventRow& r = rows.Rows()[0];
    EXPECT_EQ(r.UPSName, "b");
    // The row shows host and port joined by a colon. It keeps the slot's endpoint, which later
    // updates compare to decide whether the row still belongs to that agent.
    EXPECT_EQ(r.UPSserverIP, "10.0.0.2:7051");
    EXPECT_EQ(r.Endpoint, slots.EndpointOf(2));
    EXPECT_EQ(r.DefAction, "");
    EXPECT_EQ(c.NeedSettings, std::vector<int>{2});
    ASSERT_EQ(c.Balloons.size(), 1u);
    EXPECT_EQ(c.Balloons[0].Title, "b");

    // The settings arrive: the default action fills in; no second balloon for the same failure.
    slots.Slot(2)->UpsSetting = Settings();
    // With the same failure again there is no new row and no balloon, and settings are no longer
    // requested once loaded.
    c = rows.Update(slots, true);
    EXPECT_FALSE(c.Inserted);
    EXPECT_TRUE(c.Balloons.empty());
    EXPECT_TRUE(c.NeedSettings.empty());
    EXPECT_NE(rows.Rows()[0].DefAction.find("отключение ИБП; "), std::string::npos);

    // A planner event on top: the planner texts win, the default action joins both.
    slots.Slot(2)->UpsState.EventPlanner = true;
    slots.Slot(2)->UpsState.PlannerEventType = 1;
    rows.Update(slots, false);
    EXPECT_EQ(rows.Rows()[0].Event, "Отключение ИБП");
    EXPECT_EQ(rows.Rows()[0].Description, "ИБП отключит нагрузку");

    // The agent stops answering: the row stays.
    slots.ApplyPoll(2, false, {}, "нет связи");
    rows.Update(slots, false);
    EXPECT_EQ(rows.Rows().size(), 1u);

    // Back with no event: the row goes and the window is to hide.
    TUpsState calm{};
    calm.DataInUpsStateIsReady = true;
    calm.UpsServerReady = true;
    slots.ApplyPoll(2, true, calm, "");
    // A poll with data and no event removes the row, and BecameEmpty reports that the list went
    // from rows to none.
    c = rows.Update(slots, false);
    EXPECT_TRUE(rows.Rows().empty());
    EXPECT_TRUE(c.BecameEmpty);
}

TEST_F(EventRowsTest, ARowOfASlotNowHoldingAnotherAgentGoes) {
    slots.Slot(1)->UpsState.EventOwerHeat = true;
    rows.Update(slots, false);
    ASSERT_EQ(rows.Rows().size(), 1u);
    EXPECT_EQ(rows.Rows()[0].Description, "Перегрев ИБП");
    UpsListTable other;
    other.AddUps("z", "10.0.0.9", 7050, "");
    // Rebuilding from another table puts a different agent in slot 1. The row's stored endpoint no
    // longer matches, so the update drops it.
    slots.Rebuild(other);
    EventChanges c = rows.Update(slots, false);
    EXPECT_TRUE(rows.Rows().empty());
    EXPECT_TRUE(c.BecameEmpty);
}

// Each Next for a view cancels the ticket before it, so only the newest answer is applied. SameUps
// holds only while the slot still has the endpoint the ticket was taken for; another slot, or the
// same slot after a port change, fails.
TEST(RequestTicket, AppliesOnlyToTheSameUpsAndTheLatestLoad) {
    UpsListTable t;
    t.AddUps("a", "10.0.0.1", 7050, "");
    UpsSlots slots;
    slots.Rebuild(t);
    ViewLoads loads;
    RequestTicket first = loads.Next(1, slots.EndpointOf(1), 1);
    RequestTicket second = loads.Next(1, slots.EndpointOf(1), 1);
    EXPECT_TRUE(first.Cancelled());
    EXPECT_FALSE(loads.IsLatest(first));
    EXPECT_TRUE(loads.IsLatest(second));
    EXPECT_TRUE(second.SameUps(slots, 1));
    EXPECT_FALSE(second.SameUps(slots, 2));
    UpsListTable moved;
    moved.AddUps("a", "10.0.0.1", 7051, "");
    slots.Rebuild(moved);
    EXPECT_FALSE(second.SameUps(slots, 1));
}

// The dialog form replaces the slashes with dots. The wire form takes dots or dashes as separators
// and refuses a missing digit, a one-digit year, spaces, letters and empty text.
TEST(BatteryDate, DialogAndWireForms) {
    EXPECT_EQ(BatteryDateForDialog("05/21/19"), "05.21.19");
    struct Case {
        const char* text;
        const char* wire; // nullptr: refused
    };
    for (const Case& c :
         {Case{"05.21.19", "05/21/19"}, Case{"05-21-19", "05/21/19"}, Case{"05.2_.19", nullptr},
          Case{"05.21.1", nullptr}, Case{"05 21 19", nullptr}, Case{"0521199x", nullptr}, Case{"", nullptr}}) {
        // value_or avoids dereferencing a wrongly refused date and prints "-" in the failure
        // instead.
        auto wire = BatteryDateForWire(c.text);
        if (c.wire)
            EXPECT_EQ(wire.value_or("-"), c.wire) << c.text;
        else
            EXPECT_FALSE(wire) << c.text;
    }
}

} // namespace
} // namespace zentrova::console

// The decision tables of the list display and the state view: state texts, icons (the tray's rule
// included), the additional-information box, the code tables, the status-bar texts.
#include "console/core/ListDisplay.h"
#include "console/core/StateTexts.h"

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

// Each bit sets one TUpsState field that the state and icon rules read; the cases combine bits
// with |.
enum Flag : unsigned {
    Ready = 1,
    Server = 2,
    Link = 4,
    Mains = 8,
    Battery = 16,
    Calibration = 32,
    LowBattery = 64,
    OverLoad = 128,
    Replace = 256,
    OverHeat = 512,
};

// Every field not named by a flag stays zero.
TUpsState State(unsigned f) {
    TUpsState s{};
    s.DataInUpsStateIsReady = f & Ready;
    s.UpsServerReady = f & Server;
    s.UPSReady = f & Link;
    s.LedPowerOk = f & Mains;
    s.LedOnBattery = f & Battery;
    s.LedCalibration = f & Calibration;
    s.LedLoBattery = f & LowBattery;
    s.LedOverLoad = f & OverLoad;
    s.LedReplaceBattery = f & Replace;
    s.EventOwerHeat = f & OverHeat;
    return s;
}

// A set of flags with the state text and list icon it must give.
struct StateCase {
    const char* name;
    unsigned flags;
    const char* text;
    int icon;
};

class StateTextTest : public testing::TestWithParam<StateCase> {};

// Runs the same flags through the text rule and, after a successful poll into slot 1, through the
// icon rule.
TEST_P(StateTextTest, TextAndIconOfAState) {
    EXPECT_EQ(GetUpsState(State(GetParam().flags)), GetParam().text);
    UpsListTable t;
    t.AddUps("u", "1.2.3.4", 1, "");
    UpsSlots slots;
    slots.Rebuild(t);
    slots.ApplyPoll(1, true, State(GetParam().flags), "");
    UpdateIcon(slots);
    EXPECT_EQ(slots.Slot(1)->IconIndex, GetParam().icon);
}

// The cases show the order of the rules. No data gives an empty text and icon 0, and a silent
// server wins over the UPS link, which is checked next. Mains comes before the battery states, and
// calibration wins over battery. Overload or battery replacement keep Ok but raise icon 3, and
// overheat, checked last, sets 2 even over overload.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateTextTest,
    testing::Values(StateCase{"NoData", Server | Link | Mains, "", 0},
                    StateCase{"NoServer", Ready | Link | Mains, "Нет ответа сервера", 1},
                    StateCase{"NoLink", Ready | Server, "ИБП не отвечает", 3},
                    StateCase{"Mains", Ready | Server | Link | Mains, "Ok", 1},
                    StateCase{"OutputOff", Ready | Server | Link, "Нагрузка отключена", 0},
                    StateCase{"CalibrationOnBattery", Ready | Server | Link | Battery | Calibration, "Калибровка", 1},
                    StateCase{"OnBattery", Ready | Server | Link | Battery, "Сбой эл.питания", 2},
                    StateCase{"LowBattery", Ready | Server | Link | Battery | LowBattery, "Сбой эл.питания", 2},
                    StateCase{"OverLoadOnMains", Ready | Server | Link | Mains | OverLoad, "Ok", 3},
                    StateCase{"ReplaceBattery", Ready | Server | Link | Mains | Replace, "Ok", 3},
                    StateCase{"OverHeatLast", Ready | Server | Link | Mains | OverLoad | OverHeat, "Ok", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The tray icon comes from the same UpdateIcon call as the slot icons, so a slot without a UPS
// link raises the alarm in that call.
TEST(TrayIcon, ALostUpsReachesTheTrayInTheSamePass) {
    UpsListTable t;
    t.AddUps("a", "1.2.3.4", 1, "");
    t.AddUps("b", "1.2.3.4", 2, "");
    UpsSlots slots;
    slots.Rebuild(t);
    slots.ApplyPoll(1, true, State(Ready | Server | Link | Mains), "");
    slots.ApplyPoll(2, true, State(Ready | Server | Mains), "");
    EXPECT_EQ(UpdateIcon(slots), kIconAlarm);
    // Without data a slot counts for nothing.
    slots.ApplyPoll(2, false, TUpsState{}, "gone");
    EXPECT_EQ(UpdateIcon(slots), kIconNormal);
    EXPECT_EQ(slots.Slot(2)->IconIndex, kIconNoData);
}

// Values are scaled and formatted with the given decimal separator: 22940 shows as 229,4V, 2355 as
// 23,6% and a charge of 87 as 87,0%.
TEST(ListTexts, RowsShowValuesOrWhyNot) {
    UpsListTable t;
    t.AddUps("Стойка", "10.0.0.1", 7050, "");
    t.AddUps("b", "10.0.0.2", 7051, "");
    t.AddUps("c", "10.0.0.3", 7052, "");
    UpsSlots slots;
    slots.Rebuild(t);
    TUpsState s = State(Ready | Server | Link | Mains);
    s.InVoltage_ = 22940;
    s.Loading_ = 2355;
    s.BatteryCharge = 87;
    slots.ApplyPoll(1, true, s, "");
    std::string longError(90, 'e');
    // A failed poll shows its 90-character error in the state column, with N/A values and icon 0.
    slots.ApplyPoll(2, false, TUpsState{}, longError);
    TUpsState agentOnly{};
    agentOnly.UpsServerReady = true;
    // An agent that answers without data from the UPS shows a connecting-to-UPS text ending in the
    // UPS name.
    slots.ApplyPoll(3, true, agentOnly, "");
    UpdateIcon(slots);
    UpdateUpsDataTable(t, slots, ',');
    EXPECT_EQ(t.Rows()[0].State, "Ok");
    EXPECT_EQ(t.Rows()[0].Uin, "229,4V");
    EXPECT_EQ(t.Rows()[0].Load, "23,6%");
    EXPECT_EQ(t.Rows()[0].ChargBat, "87,0%");
    EXPECT_EQ(t.Rows()[0].Icon, 1);
    EXPECT_EQ(t.Rows()[1].State, longError); // kept whole
    EXPECT_EQ(t.Rows()[1].Uin, "N/A");
    EXPECT_EQ(t.Rows()[1].Icon, 0);
    EXPECT_EQ(t.Rows()[2].State, "Подключение к ИБП c");
    UpdateUpsDataTable(t, slots, '.');
    EXPECT_EQ(t.Rows()[0].ChargBat, "87.0%");

    // A slot never polled shows the connecting-to-agent text with host and port.
    UpsListTable never;
    never.AddUps("n", "10.0.0.9", 7050, "");
    UpsSlots none;
    none.Rebuild(never);
    UpdateUpsDataTable(never, none, '.');
    EXPECT_EQ(never.Rows()[0].State, "Подключение к агенту управления на 10.0.0.9:7050");
}

// A group's icon is the highest icon anywhere under it. Inner gets 3 from a, and outer gets the
// larger of 3 from inner and 1 from b, so also 3. A group with nothing under it stays 0.
TEST(GroupIcons, AGroupShowsTheHighestIconBelowItNestedGroupsIncluded) {
    UpsListTable t;
    // CreateNewGroupUps and AddUps return the new row's key, which is then used to set parents.
    int outer = t.CreateNewGroupUps();
    int inner = t.CreateNewGroupUps();
    t.FindByKey(inner)->Parent_ID = outer;
    int a = t.AddUps("a", "1.1.1.1", 1, "");
    t.FindByKey(a)->Parent_ID = inner;
    int b = t.AddUps("b", "1.1.1.1", 2, "");
    t.FindByKey(b)->Parent_ID = outer;
    int empty = t.CreateNewGroupUps();
    t.FindByKey(a)->Icon = 3;
    t.FindByKey(b)->Icon = 1;
    UpdateIconGroup(t);
    EXPECT_EQ(t.FindByKey(inner)->Icon, 3);
    EXPECT_EQ(t.FindByKey(outer)->Icon, 3);
    EXPECT_EQ(t.FindByKey(empty)->Icon, 0);
}

// Two groups that are each other's parent must still let the update return; with no UPS under them
// the icon stays 0.
TEST(GroupIcons, ACycleOfGroupsDoesNotHang) {
    UpsListTable t;
    int g1 = t.CreateNewGroupUps();
    int g2 = t.CreateNewGroupUps();
    t.FindByKey(g1)->Parent_ID = g2;
    t.FindByKey(g2)->Parent_ID = g1;
    UpdateIconGroup(t);
    EXPECT_EQ(t.FindByKey(g1)->Icon, 0);
}

// One case of the additional-information box: connection type, last failure cause, the two bit
// fields and the expected lines.
struct MemoCase {
    const char* name;
    int connectType;
    int faulInfo;
    uint16_t calibration, input;
    std::vector<std::string> lines;
};

class MemoTest : public testing::TestWithParam<MemoCase> {};

TEST_P(MemoTest, LinesOfTheBox) {
    TUpsState s{};
    s.UpsConnectType = static_cast<uint8_t>(GetParam().connectType);
    s.FaulInfo = static_cast<uint8_t>(GetParam().faulInfo);
    s.RunTimeCalibrationStatus_BF = GetParam().calibration;
    s.InputStatus_BF = GetParam().input;
    EXPECT_EQ(MemoInfoLines(s), GetParam().lines);
}

// With connection type 1 only the cause line appears, even with every bit set. With type 4 a
// header follows, and each set bit that has a text adds a line in table order. Cause 9 leaves the
// text after the colon empty. Two bits may share one text, giving the same line twice, and bits
// without a text add nothing while the header stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoTest,
    testing::Values(
        MemoCase{"SmartIgnoresBits", 1, 1, 0xFFFF, 0xFFFF, {"Причина последнено сбоя:Отключение напряжения сети."}},
        MemoCase{"ModBusCalibrationCancelledTwice",
                 4,
                 0,
                 0x0030,
                 0,
                 {"Причина последнено сбоя:Не известна.", "Дополнительная информация:", "- калибровка отменена;",
                  "- калибровка отменена;"}},
        MemoCase{"UnknownCause", 1, 9, 0, 0, {"Причина последнено сбоя:"}},
        MemoCase{"BitsWithoutTextGiveNoLine",
                 4,
                 7,
                 0x00C0,
                 0x0060,
                 {"Причина последнено сбоя:Причина не установлена.", "Дополнительная информация:"}},
        MemoCase{"InputInTableOrder",
                 4,
                 5,
                 0,
                 0x0181,
                 {"Причина последнено сбоя:Небыло перехода на батарею.",
                  "Дополнительная информация:", "- входное напряжение и частота в норме;",
                  "- частота входного сигнала слишком низкая;", "- частота входного сигнала слишком высокая;"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Changed reports true when the slot or the values differ from the last call, and records the new
// ones. Forget clears the memory, so the next call reports a change even with the same values.
TEST(MemoMemory, RebuiltOnChangeOnReturnAndForAnotherSlot) {
    MemoInfoMemory memory;
    TUpsState s{};
    s.FaulInfo = 1;
    EXPECT_TRUE(memory.Changed(1, s));
    EXPECT_FALSE(memory.Changed(1, s));
    s.InputStatus_BF = 1;
    EXPECT_TRUE(memory.Changed(1, s));
    EXPECT_TRUE(memory.Changed(2, s)); // another UPS with the same values
    memory.Forget();                   // data gone: "N/A" shown
    EXPECT_TRUE(memory.Changed(2, s)); // back with unchanged values: rebuilt
    s.UpsConnectType = 4;
    EXPECT_TRUE(memory.Changed(2, s));
}

// Known codes give their texts and codes outside the table give nullopt, but FaulInfoText gives an
// empty string for 8.
TEST(CodeTables, TextsOfTheParameterCodes) {
    EXPECT_EQ(SelfTestText(0), "Не определен");
    EXPECT_EQ(SelfTestText(4), "При включении и каждые две недели");
    EXPECT_EQ(SelfTestText(5), "Не проводить");
    EXPECT_EQ(SelfTestText(6), std::nullopt);
    EXPECT_EQ(SoundAlarmText(2), "Через 30 с после пропадания сети");
    EXPECT_EQ(SoundAlarmText(5), std::nullopt);
    EXPECT_EQ(FaulSensibilityText(4), "Автоподстройка");
    EXPECT_EQ(FaulSensibilityText(255), std::nullopt);
    EXPECT_EQ(FaulInfoText(4), "Отключение напряжения сети.");
    EXPECT_EQ(FaulInfoText(8), "");
    EXPECT_EQ(BatteryHealthText(10), "Оценка батарей: 0A");
    EXPECT_EQ(CountersText(2, 1), "Всего/онлайн: 2/1");
}

} // namespace
} // namespace zentrova::console

// The painted instruments read through QAccessible as a screen reader reads them: names, texts,
// values with their bounds, and a lamp's checked state following its light.
#include "console/ui/Gauges.h"

#include "tests/console/TestApplication.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

// The display's accessible Value is its own formatting of the current value until SetText replaces
// it. The lamp is a checkable check box whose checked flag follows SetLit.
TEST(GaugeAccessibility, DisplaysAndLamps) {
    // Runs before any widget is made, because Qt widgets cannot be created without an application
    // object.
    test::TestApplication();
    // The display and lamp are children of this stack object, so Qt deletes them with it when the
    // test ends.
    QWidget parent;
    auto* display = new ValueDisplay(" V", 2, &parent);
    display->setAccessibleName("Напряжение на входе ИБП");
    auto* lamp = new Lamp("Питание от батарей", Qt::red, &parent);
    struct Case {
        QString text, value;
    };
    // The first case sets no text, so the value is the display's own rendering of its start value:
    // two decimals, a comma separator and the " V" unit, giving "0,00 V". The later cases check
    // that a set text is reported exactly, and that "N/A" replaces the earlier "Ждите...".
    for (const Case& c : {Case{"", "0,00 V"}, Case{"Ждите...", "Ждите..."}, Case{"N/A", "N/A"}}) {
        if (!c.text.isEmpty())
            display->SetText(c.text);
        // The interface is queried on every pass so each check reads the widget's current state.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(display);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text(QAccessible::Name), "Напряжение на входе ИБП");
        EXPECT_EQ(a->text(QAccessible::Value), c.value);
    }
    // Lighting and then darkening the lamp shows that checked really drops back to false, and is
    // not just left at its default.
    for (bool lit : {true, false}) {
        lamp->SetLit(lit);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(lamp);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->role(), QAccessible::CheckBox);
        EXPECT_EQ(a->text(QAccessible::Name), "Питание от батарей");
        EXPECT_TRUE(a->state().checkable);
        EXPECT_EQ(a->state().checked, lit);
    }
}

// Each kind of gauge reports its own role: the bar is a ProgressBar and the pointer is a Slider.
// The dial's reported bounds are its first two constructor arguments, 150 and 290, not the 240 and
// 300 that follow.
TEST(GaugeAccessibility, GaugesAndBarsTellTheirValueAndBounds) {
    test::TestApplication();
    QWidget parent;
    struct Case {
        QWidget* widget;
        QAccessible::Role role;
        double min, max;
    };
    auto* bar = new LinearGauge(0, 100, {{100, Qt::green}}, LinearGauge::Style::Bar, Qt::Horizontal, &parent);
    auto* pointer = new LinearGauge(40, 80, {{80, Qt::green}}, LinearGauge::Style::Pointer, Qt::Horizontal, &parent);
    auto* dial = new DialGauge(150, 290, 240, 300, {{290, Qt::green}}, &parent);
    // Every value lies inside its gauge's bounds, so none is clamped before it is read back.
    bar->SetValue(23.5);
    pointer->SetValue(50);
    dial->SetValue(229.4);
    for (const Case& c : {Case{bar, QAccessible::ProgressBar, 0, 100}, Case{pointer, QAccessible::Slider, 40, 80},
                          Case{dial, QAccessible::Dial, 150, 290}}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.widget);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->role(), c.role);
        QAccessibleValueInterface* v = a->valueInterface();
        ASSERT_TRUE(v);
        EXPECT_DOUBLE_EQ(v->minimumValue().toDouble(), c.min);
        EXPECT_DOUBLE_EQ(v->maximumValue().toDouble(), c.max);
    }
    // Only the dial's current value is read back, and 229.4 must arrive exactly, with no rounding
    // to the gauge's display.
    EXPECT_DOUBLE_EQ(QAccessible::queryAccessibleInterface(dial)->valueInterface()->currentValue().toDouble(), 229.4);
}

} // namespace
} // namespace zentrova::console

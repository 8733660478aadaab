/*
 * Builds the state tab as four groups in a ColumnsBox (mode lamps, measurements, input voltage,
 * output voltage) with a wide information box under them, then fills them from a TUpsState on each
 * Show. Show with nullptr blanks every control. Otherwise it scales the record's hundredths fields
 * into units and pushes each value to its gauge and display. The information text is rebuilt only
 * when MemoInfoMemory reports a change for the slot. The constructor ends by calling Show with no
 * state, so the widgets start blank.
 */
#include "console/ui/StateView.h"

#include "console/ui/ColumnsBox.h"
#include "console/ui/Gauges.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zentrova::console {
namespace {

// kLime is used only by the charge bar and kMaroon only by the linear voltage gauges' sections.
const QColor kGreen(30, 220, 60), kRed(235, 30, 30), kYellow(250, 220, 30), kLime(160, 230, 40);
const QColor kMaroon(128, 0, 0);

// Captions wrap when the column is narrow; some texts also carry their own line breaks so they
// split at a chosen place.
QLabel* Caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

StateView::StateView(QWidget* parent) : QWidget(parent) {
    // Two columns of groups where the details panel has room, one under the other where it has not.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 4, 0, 0); // the groups' frames are margin enough
    // WideWidth finds this box by the object name "stateGroups"; if the name changes, findChild
    // returns null there.
    auto* top = new ColumnsBox(2, ColumnsBox::Order::ByRows, this);
    top->setObjectName("stateGroups");
    page->addWidget(top);

    auto* mode = new QGroupBox("Режим работы", this);
    mode->setObjectName("modeGroup");
    auto* modeLayout = new QVBoxLayout(mode);
    // Captures by reference and writes each new Lamp into the member pointer passed in; the group
    // is its parent and owns it.
    auto lamp = [&](Lamp*& member, const char* name, const char* caption, QColor color) {
        member = new Lamp(caption, color, mode);
        member->setObjectName(name);
        modeLayout->addWidget(member);
    };
    lamp(m_ledUpsReady, "LedUpsReady", "Связь с ИБП установлена", kGreen);
    lamp(m_ledPowerOk, "LedPowerOk", "Питание от сети", kGreen);
    lamp(m_ledOnBattery, "LedOnBattery", "Питание от батарей", kRed);
    lamp(m_ledCalibration, "LedCalibration", "Калибровка", kYellow);
    lamp(m_ledLoBattery, "LedLoBattery", "Батарея разряжена", kRed);
    lamp(m_ledSmartTrim, "LedSmartTrim", "Понижение напряжения", kGreen);
    lamp(m_ledSmartBoost, "LedSmartBoost", "Повышение напряжения", kGreen);
    // Show lights this lamp for overload and also for overheating.
    lamp(m_ledOverLoad, "LedOverLoad", "Аварийное состояние", kRed);
    lamp(m_ledReplaceBattery, "LedReplaceBattery", "Требуется замена батареи", kRed);
    // The stretch keeps the lamps packed at the top when the group is taller than they need.
    modeLayout->addStretch();
    top->Add(mode);

    // Load, runtime, battery and temperature.
    auto* values = new QGroupBox(this);
    auto* grid = new QGridLayout(values);
    m_loadDisplay = new ValueDisplay(" %", 2, values);
    m_loadDisplay->setObjectName("loadDisplay");
    // In each section list the last pair ends at the gauge's maximum (100 here, 80 for frequency,
    // 270 for voltage).
    m_loadBar = new LinearGauge(0, 100, {{80, kGreen}, {95, kYellow}, {100, kRed}}, LinearGauge::Style::Bar,
                                Qt::Horizontal, values);
    m_loadBar->setObjectName("loadBar");
    m_runtimeDisplay = new ValueDisplay(" Мин", 0, values);
    m_runtimeDisplay->setObjectName("runtimeDisplay");
    m_chargeDisplay = new ValueDisplay(" %", 2, values);
    m_chargeDisplay->setObjectName("batteryChargeDisplay");
    m_chargeBar = new LinearGauge(0, 100, {{10, kRed}, {25, kLime}, {100, kLime}}, LinearGauge::Style::Bar,
                                  Qt::Horizontal, values);
    m_chargeBar->setObjectName("batteryChargeBar");
    m_batteryVoltageDisplay = new ValueDisplay(" V", 2, values);
    m_batteryVoltageDisplay->setObjectName("batteryVoltageDisplay");
    m_temperatureDisplay = new ValueDisplay(" C", 0, values);
    m_temperatureDisplay->setObjectName("temperatureDisplay");
    m_frequencyDisplay = new ValueDisplay(" Гц", 2, values);
    m_frequencyDisplay->setObjectName("frequencyDisplay");
    m_frequencyGauge = new LinearGauge(40, 80, {{47, kYellow}, {63, kGreen}, {80, kYellow}},
                                       LinearGauge::Style::Pointer, Qt::Horizontal, values);
    m_frequencyGauge->setObjectName("frequencyGauge");
    // Full-width bars take the next row and span both columns. Rows run: load 0, load bar 1,
    // runtime 2, charge 3, charge bar 4, battery voltage 5, temperature 6, frequency 7, frequency
    // gauge 8, and the stretching empty row 9.
    int r = 0;
    grid->addWidget(Caption("Нагрузка:", values), r, 0);
    grid->addWidget(m_loadDisplay, r, 1);
    grid->addWidget(m_loadBar, ++r, 0, 1, 2);
    grid->addWidget(Caption("Прогнозируемое\nвремя работы от батарей:", values), ++r, 0);
    grid->addWidget(m_runtimeDisplay, r, 1);
    grid->addWidget(Caption("Заряд \nбатарей:", values), ++r, 0);
    grid->addWidget(m_chargeDisplay, r, 1);
    grid->addWidget(m_chargeBar, ++r, 0, 1, 2);
    grid->addWidget(Caption("Напряжение батарей:", values), ++r, 0);
    grid->addWidget(m_batteryVoltageDisplay, r, 1);
    grid->addWidget(Caption("Температура:", values), ++r, 0);
    grid->addWidget(m_temperatureDisplay, r, 1);
    grid->addWidget(Caption("Частота \nэл.сети:", values), ++r, 0);
    grid->addWidget(m_frequencyDisplay, r, 1);
    grid->addWidget(m_frequencyGauge, ++r, 0, 1, 2);
    grid->setRowStretch(++r, 1);
    top->Add(values);

    // Input and output voltage, each as a linear gauge and as a dial on a small page control.
    auto voltage = [&](const char* caption, const char* name, LinearGauge*& gauge, ValueDisplay*& display,
                       DialGauge*& dial, ValueDisplay*& dialDisplay, double dialMiddleEnd) {
        auto* box = new QGroupBox(caption, this);
        box->setObjectName(name);
        auto* pages = new QTabWidget(box);
        pages->setTabPosition(QTabWidget::South);
        auto* linearPage = new QWidget(pages);
        auto* linearLayout = new QVBoxLayout(linearPage);
        gauge = new LinearGauge(0, 270, {{205, kMaroon}, {245, kGreen}, {270, kMaroon}}, LinearGauge::Style::Pointer,
                                Qt::Horizontal, linearPage);
        display = new ValueDisplay(" V", 2, linearPage);
        linearLayout->addStretch();
        linearLayout->addWidget(gauge);
        linearLayout->addWidget(display, 0, Qt::AlignHCenter);
        linearLayout->addStretch();
        auto* dialPage = new QWidget(pages);
        auto* dialLayout = new QHBoxLayout(dialPage);
        dialLayout->setContentsMargins(2, 2, 2, 2);
        dial = new DialGauge(150, 290, 240, 300, {{196, kRed}, {dialMiddleEnd, kGreen}, {290, kRed}}, dialPage);
        dialDisplay = new ValueDisplay(" V", 2, dialPage);
        dialLayout->addWidget(dial, 1);
        dialLayout->addWidget(dialDisplay, 0, Qt::AlignVCenter);
        pages->addTab(linearPage, "Шкала");
        pages->addTab(dialPage, "Циферблат");
        auto* layout = new QVBoxLayout(box);
        layout->addWidget(pages);
        return box;
    };
    top->Add(voltage("Напряжение на входе ИБП:", "inVoltageGroup", m_inVoltageGauge, m_inVoltageDisplay,
                     m_inVoltageDial, m_inVoltageDialDisplay, 240));
    top->Add(voltage("Напряжение на выходе ИБП:", "outVoltageGroup", m_outVoltageGauge, m_outVoltageDisplay,
                     m_outVoltageDial, m_outVoltageDialDisplay, 260));
    // Only the linear-page displays get object names; the gauges, dials and dial displays are
    // named just for accessibility below.
    m_inVoltageDisplay->setObjectName("inVoltageDisplay");
    m_outVoltageDisplay->setObjectName("outVoltageDisplay");
    // Names for screen readers and outside tools: each instrument by the caption it sits beside.
    for (auto [widget, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
             {m_loadDisplay, "Нагрузка"},
             {m_loadBar, "Нагрузка"},
             {m_runtimeDisplay, "Прогнозируемое время работы от батарей"},
             {m_chargeDisplay, "Заряд батарей"},
             {m_chargeBar, "Заряд батарей"},
             {m_batteryVoltageDisplay, "Напряжение батарей"},
             {m_temperatureDisplay, "Температура"},
             {m_frequencyDisplay, "Частота эл.сети"},
             {m_frequencyGauge, "Частота эл.сети"},
             {m_inVoltageGauge, "Напряжение на входе ИБП"},
             {m_inVoltageDisplay, "Напряжение на входе ИБП"},
             {m_inVoltageDial, "Напряжение на входе ИБП"},
             {m_inVoltageDialDisplay, "Напряжение на входе ИБП"},
             {m_outVoltageGauge, "Напряжение на выходе ИБП"},
             {m_outVoltageDisplay, "Напряжение на выходе ИБП"},
             {m_outVoltageDial, "Напряжение на выходе ИБП"},
             {m_outVoltageDialDisplay, "Напряжение на выходе ИБП"}})
        widget->setAccessibleName(name);

    // AddWide gives the information box the full width under the columns; it is read-only and at
    // most 110 px high.
    auto* info = new QGroupBox("Дополнительная информация", this);
    auto* infoLayout = new QVBoxLayout(info);
    m_memoInfo = new QPlainTextEdit(info);
    m_memoInfo->setObjectName("MemoInfo");
    m_memoInfo->setReadOnly(true);
    m_memoInfo->setMaximumHeight(110);
    infoLayout->addWidget(m_memoInfo);
    top->AddWide(info);
    // Starting in the no-data look means no widget shows a default value as if it were measured.
    Show(0, nullptr);
}

// The ColumnsBox's wide width plus this tab's own left and right margins, which the constructor
// sets to 0.
int StateView::WideWidth() const {
    const QMargins m = layout()->contentsMargins();
    return findChild<ColumnsBox*>("stateGroups")->WideWidth() + m.left() + m.right();
}

void StateView::Show(int slot, const TUpsState* s) {
    // No data: every lamp, gauge, display, dial and the information box is reset, so nothing from
    // the previously shown UPS survives.
    if (!s) {
        for (Lamp* l : {m_ledUpsReady, m_ledPowerOk, m_ledOnBattery, m_ledCalibration, m_ledLoBattery, m_ledSmartTrim,
                        m_ledSmartBoost, m_ledOverLoad, m_ledReplaceBattery})
            l->SetLit(false);
        for (LinearGauge* g : {m_loadBar, m_chargeBar, m_frequencyGauge, m_inVoltageGauge, m_outVoltageGauge})
            g->SetValue(0);
        // Only the input gauge's section ends are cleared here; Show moves the input gauge's ends
        // from each state, while the output gauge keeps the sections it was built with.
        m_inVoltageGauge->SetSectionEnds(0, 0);
        // With no data the displays say so rather than show a zero that looks like a measurement;
        // the dials too, so they never keep another UPS's values.
        for (ValueDisplay* d : {m_loadDisplay, m_runtimeDisplay, m_chargeDisplay, m_batteryVoltageDisplay,
                                m_temperatureDisplay, m_frequencyDisplay, m_inVoltageDisplay, m_outVoltageDisplay,
                                m_inVoltageDialDisplay, m_outVoltageDialDisplay})
            d->SetText("N/A");
        m_inVoltageDial->SetValue(0);
        m_outVoltageDial->SetValue(0);
        m_memoInfo->setPlainText("N/A");
        // The box now reads N/A, so m_memory must not keep the last slot and state; otherwise
        // Changed could report no change and leave N/A in place.
        m_memory.Forget();
        return;
    }
    m_ledUpsReady->SetLit(s->UPSReady);
    m_ledPowerOk->SetLit(s->LedPowerOk);
    m_ledOnBattery->SetLit(s->LedOnBattery);
    m_ledCalibration->SetLit(s->LedCalibration);
    m_ledLoBattery->SetLit(s->LedLoBattery);
    m_ledSmartTrim->SetLit(s->LedSmartTrim);
    m_ledSmartBoost->SetLit(s->LedSmartBoost);
    // Overheating has no lamp of its own, so it lights the alarm lamp as well.
    m_ledOverLoad->SetLit(s->LedOverLoad || s->EventOwerHeat);
    m_ledReplaceBattery->SetLit(s->LedReplaceBattery);

    // Voltages arrive in hundredths: InVoltage_ 22050 becomes 220.5 V on the gauge, both displays
    // and the dial.
    double in = s->InVoltage_ / 100.0, out = s->OutVoltage_ / 100.0;
    m_inVoltageGauge->SetValue(in);
    m_inVoltageDisplay->SetValue(in);
    m_inVoltageDial->SetValue(in);
    m_inVoltageDialDisplay->SetValue(in);
    // Both input instruments take their section ends from the state's fault limits.
    m_inVoltageGauge->SetSectionEnds(s->LoFaulVoltage, s->HiFaulVoltage);
    m_inVoltageDial->SetSectionEnds(s->LoFaulVoltage, s->HiFaulVoltage);
    m_outVoltageGauge->SetValue(out);
    m_outVoltageDisplay->SetValue(out);
    m_outVoltageDial->SetValue(out);
    m_outVoltageDialDisplay->SetValue(out);
    // Load is in hundredths too (4550 gives 45.5 %), as are battery voltage and temperature;
    // runtime, charge and frequency are passed on as they come.
    m_loadDisplay->SetValue(s->Loading_ / 100.0);
    m_loadBar->SetValue(s->Loading_ / 100.0);
    m_runtimeDisplay->SetValue(s->MaxTimeWork);
    m_chargeDisplay->SetValue(s->BatteryCharge);
    m_chargeBar->SetValue(s->BatteryCharge);
    m_batteryVoltageDisplay->SetValue(s->BatteryVoltage / 100.0);
    m_temperatureDisplay->SetValue(s->Temperature_ / 100.0);
    m_frequencyDisplay->SetValue(s->Frequency);
    m_frequencyGauge->SetValue(s->Frequency);

    // Rewriting the text moves the scroll position to the start, so it is done only when the slot
    // or its state has changed, not on every refresh.
    if (m_memory.Changed(slot, *s)) {
        QStringList lines;
        for (const std::string& line : MemoInfoLines(*s))
            lines << QString::fromStdString(line);
        m_memoInfo->setPlainText(lines.join('\n'));
        m_memoInfo->moveCursor(QTextCursor::Start);
    }
}

} // namespace zentrova::console

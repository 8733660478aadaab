/*
 * Builds the parameters tab as seven group boxes, each holding one value display or read-only text
 * field plus a ">>" button, all indexed by step code in three maps. Show fills the fields from a
 * UPS state, skipping any code listed in m_waiting. A ">>" click emits stepClicked, which the
 * constructor routes to RunStep. RunStep runs a StepRunner for that code and marks the button
 * busy. On the runner's signals it shows "Ждите..." and later stores the answered value in the
 * clicked UPS's state, then redraws from whatever UPS is current.
 */
#include "console/ui/ParametersView.h"

#include "console/core/StateTexts.h"
#include "console/core/UpsCommands.h"
#include "console/ui/Gauges.h"
#include "console/ui/StepRunner.h"
#include "console/ui/ViewHost.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentrova::console {

namespace {
const char* kWaiting = "Ждите...";
}

ParametersView::ParametersView(ViewHost* host, QWidget* parent) : QWidget(parent), m_host(host) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0); // the groups' frames are margin enough
    auto group = [&](const char* title) {
        auto* box = new QGroupBox(title, this);
        // The seven groups carry the help contexts 1301 ... 1307 in screen order.
        box->setProperty("helpContext", 1301 + layout->count());
        auto* grid = new QGridLayout(box);
        grid->setColumnStretch(0, 1);
        layout->addWidget(box);
        return grid;
    };
    // Puts the ">>" in column 2 of the given row and registers it under code in m_steps; the
    // object name comes from the StepButtons entry with the same code, the last one if several
    // match.
    auto step = [&](QGridLayout* grid, int row, int code, const QString& what) {
        const char* name = "";
        for (const auto& s : StepButtons())
            if (s.Code == code)
                name = s.Name;
        auto* b = new QPushButton(">>", this);
        b->setObjectName(name);
        b->setAccessibleName("Следующее значение: " + what);
        b->setToolTip("Следующее значение");
        b->setFixedWidth(36);
        // The click only emits stepClicked; the constructor connects that signal to RunStep, so
        // the signal emitted from anywhere runs the same step.
        connect(b, &QPushButton::clicked, this, [this, code] { emit stepClicked(code); });
        grid->addWidget(b, row, 2);
        m_steps[code] = b;
    };
    // Row layout is caption in column 0, display in column 1 and step button in column 2; the
    // display is stored in m_displays under the same code that Show and SetStepWaiting look up.
    auto display = [&](QGridLayout* grid, int row, const char* caption, const char* name, const char* unit, int code,
                       const QString& what) {
        auto* d = new ValueDisplay(unit, 0, this);
        d->setObjectName(name);
        d->setAccessibleName(what);
        grid->addWidget(new QLabel(caption, this), row, 0);
        grid->addWidget(d, row, 1);
        step(grid, row, code, what);
        m_displays[code] = d;
        return d;
    };
    // Text fields span columns 0 and 1 of row 0, so each text group holds just that field and its
    // button.
    auto text = [&](QGridLayout* grid, const char* name, int code, const QString& what) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setAccessibleName(what);
        e->setReadOnly(true);
        e->setMinimumWidth(200);
        grid->addWidget(e, 0, 0, 1, 2);
        step(grid, 0, code, what);
        m_texts[code] = e;
        return e;
    };
    QGridLayout* transfer = group("Напряжение перехода на батареи");
    m_hiFaulVoltage = display(transfer, 0, "Верхнее", "hiFaulVoltageDisplay", " V", 20, "Верхнее напряжение перехода");
    m_loFaulVoltage = display(transfer, 1, "Нижнее", "loFaulVoltageDisplay", " V", 21, "Нижнее напряжение перехода");
    m_chargeForPowerOn = display(group("Порог заряда батарей для включения ИБП после их полного разряда"), 0, "",
                                 "chargeForPowerOnDisplay", " %", 24, "Порог заряда батарей для включения");
    m_powerOnDelay = display(group("Пауза перед включением ИБП"), 0, "", "powerOnDelayDisplay", " сек", 25,
                             "Пауза перед включением");
    m_fullDischargeAlarm = display(group("Сигнал о полном разряде батарей"), 0, "до разряда за",
                                   "fullDischargeAlarmDisplay", " мин", 27, "Сигнал о полном разряде батарей");
    m_selfTest = text(group("Интервал самотестирования"), "selfTestEdit", 22, "Интервал самотестирования");
    m_soundAlarm = text(group("Звуковое предупреждение при сбое питания"), "soundAlarmEdit", 23,
                        "Звуковое предупреждение при сбое питания");
    m_faulSensibility = text(group("Чувствительность к сбоям"), "faulSensibilityEdit", 26, "Чувствительность к сбоям");
    layout->addStretch();
    connect(this, &ParametersView::stepClicked, this, &ParametersView::RunStep);
    // Until data arrives, the tab shows zeros and the texts of a zeroed state.
    Show(nullptr);
}

void ParametersView::Show(const TUpsState* s) {
    // A null state is drawn as a value-initialised TUpsState, so every number shows 0.
    TUpsState zero{};
    const TUpsState& v = s ? *s : zero;
    auto number = [&](int code, uint16_t value) {
        // A field whose step is waiting keeps its waiting text; polls arriving meanwhile do not
        // overwrite it.
        if (!m_waiting.count(code))
            m_displays[code]->SetValue(value);
    };
    number(20, v.HiFaulVoltage);
    number(21, v.LoFaulVoltage);
    number(24, v.ChargeForPowerOn);
    number(25, v.PowerOnDelay);
    number(27, v.FullDischargeAlarm);
    // A code outside a table leaves the field as it was.
    auto text = [&](int code, std::optional<std::string> t) {
        if (t && !m_waiting.count(code))
            m_texts[code]->setText(QString::fromStdString(*t));
    };
    text(22, SelfTestText(v.SelfTest));
    text(23, SoundAlarmText(v.SoundAlarm));
    text(26, FaulSensibilityText(v.FaulSensibility));
}

void ParametersView::SetStepBusy(int code, bool busy) {
    if (auto it = m_steps.find(code); it != m_steps.end())
        it->second->setEnabled(!busy);
    // Leaving busy also ends waiting, so the next Show writes the field again; entering busy does
    // not yet mark it waiting, that happens only on the runner's waiting signal.
    if (!busy)
        m_waiting.erase(code);
}

void ParametersView::SetStepWaiting(int code) {
    m_waiting.insert(code);
    if (auto it = m_displays.find(code); it != m_displays.end())
        it->second->SetText(kWaiting);
    if (auto it = m_texts.find(code); it != m_texts.end())
        it->second->setText(kWaiting);
}

void ParametersView::RunStep(int code) {
    // A slot number below 1 means no UPS is chosen, and nothing runs then.
    const int current = m_host->CurrentUps();
    TUPSData* s = m_host->Slots().Slot(current);
    if (current < 1 || !s)
        return;
    // The ticket pins the UPS clicked on; the callbacks below use it rather than the current UPS,
    // since the user may pick another row while the step runs.
    const RequestTicket ticket = m_host->Ticket(current);
    // Whether the code names a text field or a number field is decided once here, from the clicked
    // UPS's state, and reused when the answer comes.
    const bool textKind = StepTextField(s->UpsState, code) != nullptr;
    SetStepBusy(code, true);
    auto* runner = new StepRunner(m_host, ticket.Endpoint, this);
    connect(runner, &StepRunner::waiting, this, [this, ticket, code] {
        // The waiting text appears only if the clicked UPS is still current and its slot still
        // resolves from the ticket.
        if (ticket.Slot == m_host->CurrentUps() && m_host->SlotOf(ticket))
            SetStepWaiting(code);
    });
    connect(runner, &StepRunner::finished, this,
            [this, ticket, code, textKind](StepRequest::Outcome outcome, int value) {
                SetStepBusy(code, false);
                TUPSData* slot = m_host->SlotOf(ticket);
                if (outcome == StepRequest::Outcome::Executed && slot) {
                    TUpsState& state = slot->UpsState;
                    // Text-kind values are clamped, so an answer of 300 is stored as 255; number
                    // values are only narrowed to 16 bits.
                    if (textKind)
                        *StepTextField(state, code) = static_cast<uint8_t>(std::min(value, 255));
                    else
                        *StepNumberField(state, code) = static_cast<uint16_t>(value);
                }
                // The redraw uses the UPS current now, which may differ from ticket.Slot; a UPS
                // without ready data shows zeros.
                if (m_host->CurrentUps() >= 1) {
                    const TUPSData* now = m_host->Slots().Slot(m_host->CurrentUps());
                    Show(now && now->UpsState.DataInUpsStateIsReady ? &now->UpsState : nullptr);
                }
            });
    runner->Start(code, NewCmdId());
}

QPushButton* ParametersView::StepButton(int code) const {
    auto it = m_steps.find(code);
    return it == m_steps.end() ? nullptr : it->second;
}

} // namespace zentrova::console

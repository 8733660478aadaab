#include "console/ui/ParametersView.h"

#include "console/core/StateTexts.h"
#include "console/ui/Gauges.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zentrova::console {

ParametersView::ParametersView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto group = [&](const char* title) {
        auto* box = new QGroupBox(title, this);
        auto* grid = new QGridLayout(box);
        grid->setColumnStretch(0, 1);
        layout->addWidget(box);
        return grid;
    };
    auto display = [&](QGridLayout* grid, int row, const char* caption, const char* name, const char* unit) {
        auto* d = new ValueDisplay(unit, 0, this);
        d->setObjectName(name);
        grid->addWidget(new QLabel(caption, this), row, 0);
        grid->addWidget(d, row, 1);
        return d;
    };
    auto text = [&](QGridLayout* grid, const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setReadOnly(true);
        e->setMinimumWidth(260);
        grid->addWidget(e, 0, 0, 1, 2);
        return e;
    };
    QGridLayout* transfer = group("Напряжение перехода на батареи");
    m_hiFaulVoltage = display(transfer, 0, "Верхнее", "hiFaulVoltageDisplay", " V");
    m_loFaulVoltage = display(transfer, 1, "Нижнее", "loFaulVoltageDisplay", " V");
    m_chargeForPowerOn = display(group("Порог заряда батарей для включения ИБП после их полного разряда"), 0, "",
                                 "chargeForPowerOnDisplay", " %");
    m_powerOnDelay = display(group("Пауза перед включением ИБП"), 0, "", "powerOnDelayDisplay", " сек");
    m_fullDischargeAlarm =
        display(group("Сигнал о полном разряде батарей"), 0, "до разряда за", "fullDischargeAlarmDisplay", " мин");
    m_selfTest = text(group("Интервал самотестирования"), "selfTestEdit");
    m_soundAlarm = text(group("Звуковое предупреждение при сбое питания"), "soundAlarmEdit");
    m_faulSensibility = text(group("Чувствительность к сбоям"), "faulSensibilityEdit");
    layout->addStretch();
    Show(nullptr);
}

void ParametersView::Show(const TUpsState* s) {
    TUpsState zero{};
    const TUpsState& v = s ? *s : zero;
    m_hiFaulVoltage->SetValue(v.HiFaulVoltage);
    m_loFaulVoltage->SetValue(v.LoFaulVoltage);
    m_chargeForPowerOn->SetValue(v.ChargeForPowerOn);
    m_powerOnDelay->SetValue(v.PowerOnDelay);
    m_fullDischargeAlarm->SetValue(v.FullDischargeAlarm);
    // A code outside a table leaves the field as it was.
    if (auto t = SelfTestText(v.SelfTest))
        m_selfTest->setText(QString::fromStdString(*t));
    if (auto t = SoundAlarmText(v.SoundAlarm))
        m_soundAlarm->setText(QString::fromStdString(*t));
    if (auto t = FaulSensibilityText(v.FaulSensibility))
        m_faulSensibility->setText(QString::fromStdString(*t));
}

} // namespace zentrova::console

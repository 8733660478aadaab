#pragma once
// The tab "Параметры ИБП": the UPS's own configuration values, each with its ">>" that steps it to
// the UPS's next setting (a step request run by the main window).
#include "shared/Records.h"

#include <QWidget>

#include <map>
#include <set>

class QLineEdit;
class QPushButton;

namespace zentrova::console {

class ValueDisplay;

class ParametersView : public QWidget {
    Q_OBJECT
public:
    explicit ParametersView(QWidget* parent = nullptr);
    // DisplayUPSProprites: the state's values, or zeros and the texts of code 0 without data. A
    // field whose step waits keeps "Ждите..." until its answer.
    void Show(const TUpsState* state);
    // A step of code runs (its ">>" is disabled, its field shows "Ждите..." once waiting) or ended.
    void SetStepBusy(int code, bool busy);
    void SetStepWaiting(int code);
    // After a number step: the new value at once.
    void ShowStepValue(int code, int value);
    QPushButton* StepButton(int code) const;

signals:
    void stepClicked(int code);

private:
    ValueDisplay *m_hiFaulVoltage, *m_loFaulVoltage, *m_chargeForPowerOn, *m_powerOnDelay, *m_fullDischargeAlarm;
    QLineEdit *m_selfTest, *m_soundAlarm, *m_faulSensibility;
    std::map<int, QPushButton*> m_steps;
    std::map<int, ValueDisplay*> m_displays;
    std::map<int, QLineEdit*> m_texts;
    std::set<int> m_waiting;
};

} // namespace zentrova::console

#pragma once
// The tab "Параметры ИБП": the UPS's own configuration values, each with its ">>" that steps it to
// the UPS's next setting (a step request on the command lane, run by this view).
#include "shared/Records.h"

#include <QWidget>

#include <map>
#include <set>

class QLineEdit;
class QPushButton;

namespace zentrova::console {

class ValueDisplay;
class ViewHost;

class ParametersView : public QWidget {
    Q_OBJECT
public:
    explicit ParametersView(ViewHost* host, QWidget* parent = nullptr);
    // DisplayUPSProprites: the state's values, or zeros and the texts of code 0 without data. A
    // field whose step waits keeps "Ждите..." until its answer.
    void Show(const TUpsState* state);
    // A step of code runs (its ">>" is disabled, its field shows "Ждите..." once waiting) or ended.
    void SetStepBusy(int code, bool busy);
    void SetStepWaiting(int code);
    // A ">>" for the current UPS: the step runs, and its new value is stored on the UPS where the
    // click happened, whatever is current when it ends.
    void RunStep(int code);
    QPushButton* StepButton(int code) const;

signals:
    void stepClicked(int code);

private:
    ViewHost* m_host;
    ValueDisplay *m_hiFaulVoltage, *m_loFaulVoltage, *m_chargeForPowerOn, *m_powerOnDelay, *m_fullDischargeAlarm;
    QLineEdit *m_selfTest, *m_soundAlarm, *m_faulSensibility;
    std::map<int, QPushButton*> m_steps;
    std::map<int, ValueDisplay*> m_displays;
    std::map<int, QLineEdit*> m_texts;
    std::set<int> m_waiting;
};

} // namespace zentrova::console

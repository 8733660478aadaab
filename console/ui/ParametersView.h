#pragma once
// The tab "Параметры ИБП": the UPS's own configuration values. The step buttons that change them
// come with the commands panel.
#include "shared/Records.h"

#include <QWidget>

class QLineEdit;

namespace zentrova::console {

class ValueDisplay;

class ParametersView : public QWidget {
    Q_OBJECT
public:
    explicit ParametersView(QWidget* parent = nullptr);
    // DisplayUPSProprites: the state's values, or zeros and the texts of code 0 without data.
    void Show(const TUpsState* state);

private:
    ValueDisplay *m_hiFaulVoltage, *m_loFaulVoltage, *m_chargeForPowerOn, *m_powerOnDelay, *m_fullDischargeAlarm;
    QLineEdit *m_selfTest, *m_soundAlarm, *m_faulSensibility;
};

} // namespace zentrova::console

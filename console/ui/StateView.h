#pragma once
// The tab "Состояние ИБП": lamps of the operating mode, gauges and displays of the measurements,
// and the box of additional information.
#include "console/core/StateTexts.h"

#include "shared/Records.h"

#include <QWidget>

class QPlainTextEdit;
class QStackedWidget;

namespace zentrova::console {

class Lamp;
class ValueDisplay;
class LinearGauge;
class DialGauge;

class StateView : public QWidget {
    Q_OBJECT
public:
    explicit StateView(QWidget* parent = nullptr);

    // DisplayUPSState's part on this tab: the slot's state, or nullptr when it has no data. With no
    // data every lamp is off, the gauges show 0 and the box "N/A".
    void Show(int slot, const TUpsState* state);
    // The width that shows the groups in two columns.
    int WideWidth() const;

private:
    Lamp *m_ledUpsReady, *m_ledPowerOk, *m_ledOnBattery, *m_ledCalibration, *m_ledLoBattery, *m_ledSmartTrim,
        *m_ledSmartBoost, *m_ledOverLoad, *m_ledReplaceBattery;
    ValueDisplay *m_loadDisplay, *m_runtimeDisplay, *m_chargeDisplay, *m_batteryVoltageDisplay, *m_temperatureDisplay,
        *m_frequencyDisplay, *m_inVoltageDisplay, *m_outVoltageDisplay, *m_inVoltageDialDisplay,
        *m_outVoltageDialDisplay;
    LinearGauge *m_loadBar, *m_chargeBar, *m_frequencyGauge, *m_inVoltageGauge, *m_outVoltageGauge;
    DialGauge *m_inVoltageDial, *m_outVoltageDial;
    QPlainTextEdit* m_memoInfo;
    MemoInfoMemory m_memory;
};

} // namespace zentrova::console

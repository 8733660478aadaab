#pragma once
// The tab "Диаграммы": two time charts, input voltage, and load, battery charge and temperature.
// The history transfer fills them later; here each display pass adds the live point.
#include <QDateTime>
#include <QWidget>

class QChart;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace zentrova::console {

class HistoryCharts : public QWidget {
    Q_OBJECT
public:
    explicit HistoryCharts(QWidget* parent = nullptr);
    // AddValueInChart: values in tenths, as history points hold them; a time not after the last
    // point is ignored.
    void AddValueInChart(const QDateTime& time, int aVal, int aLoading, int aBatteryCharge, int aTemperature);
    int PointCount() const;

private:
    QDateTime m_preDiagramTime;
    QLineSeries *m_voltage, *m_load, *m_charge, *m_temperature;
    QDateTimeAxis *m_time1, *m_time2;
    QValueAxis *m_values1, *m_values2;
};

} // namespace zentrova::console

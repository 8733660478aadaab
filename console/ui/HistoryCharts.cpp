#include "console/ui/HistoryCharts.h"

#include <QChartView>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>

namespace zentrova::console {
namespace {

// Live points kept per series; older ones scroll out so a console running for months stays small.
constexpr int kMaxLivePoints = 3000;

QChartView* MakeChart(QWidget* parent, const QString& title, std::initializer_list<QLineSeries*> series,
                      QDateTimeAxis*& time, QValueAxis*& values, double top) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->setAlignment(Qt::AlignBottom);
    time = new QDateTimeAxis(chart);
    time->setFormat("HH:mm");
    values = new QValueAxis(chart);
    values->setRange(0, top);
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(values, Qt::AlignLeft);
    for (QLineSeries* s : series) {
        chart->addSeries(s);
        s->attachAxis(time);
        s->attachAxis(values);
    }
    QDateTime now = QDateTime::currentDateTime();
    time->setRange(now, now.addSecs(3600));
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

} // namespace

HistoryCharts::HistoryCharts(QWidget* parent) : QWidget(parent) {
    m_voltage = new QLineSeries(this);
    m_voltage->setName("Напряжение на входе, V");
    m_load = new QLineSeries(this);
    m_load->setName("Нагрузка, %");
    m_charge = new QLineSeries(this);
    m_charge->setName("Заряд батарей, %");
    m_temperature = new QLineSeries(this);
    m_temperature->setName("Температура, C");
    auto* layout = new QVBoxLayout(this);
    auto* first = MakeChart(this, "Напряжение сети", {m_voltage}, m_time1, m_values1, 300);
    first->setObjectName("voltageChart");
    auto* second = MakeChart(this, "Нагрузка, заряд батарей и температура", {m_load, m_charge, m_temperature}, m_time2,
                             m_values2, 110);
    second->setObjectName("loadChart");
    layout->addWidget(first);
    layout->addWidget(second);
}

void HistoryCharts::AddValueInChart(const QDateTime& time, int aVal, int aLoading, int aBatteryCharge,
                                    int aTemperature) {
    if (m_preDiagramTime.isValid() && time <= m_preDiagramTime)
        return;
    qreal x = time.toMSecsSinceEpoch();
    m_voltage->append(x, aVal / 10.0);
    m_load->append(x, aLoading / 10.0);
    m_charge->append(x, aBatteryCharge / 10.0);
    m_temperature->append(x, aTemperature / 10.0);
    for (QLineSeries* s : {m_voltage, m_load, m_charge, m_temperature})
        if (s->count() > kMaxLivePoints)
            s->removePoints(0, s->count() - kMaxLivePoints);
    QDateTime first = QDateTime::fromMSecsSinceEpoch(qint64(m_voltage->at(0).x()));
    QDateTime end = std::max(first.addSecs(3600), time.addSecs(60));
    m_time1->setRange(first, end);
    m_time2->setRange(first, end);
    m_preDiagramTime = time;
}

int HistoryCharts::PointCount() const {
    return static_cast<int>(m_voltage->count());
}

} // namespace zentrova::console

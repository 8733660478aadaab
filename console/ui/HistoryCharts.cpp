/*
 * Loads one UPS's history from its agent on a worker and draws it on two charts, the input voltage
 * with two dashed limit lines, and load, battery charge and temperature on one shared scale. Fetch
 * is the only path to the agent: Load uses it to show the history, and WriteFile uses it to write
 * the same history to a text or spreadsheet file on the worker. After a load, AddLivePoint and
 * AddValueInChart extend the curves one point at a time, with m_preDiagramTime keeping the x
 * values strictly increasing. ResetAxes keeps both time axes and the limit lines over the same
 * span.
 */
#include "console/ui/HistoryCharts.h"

#include "console/core/DesktopHandler.h"
#include "console/core/HistoryFiles.h"
#include "console/core/MonopolyBracket.h"
#include "console/ui/UserDialogs.h"
#include "console/ui/ViewHost.h"

#include "shared/ExchangePayloads.h"

#include <QChartView>
#include <QDateTimeAxis>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

namespace zentrova::console {
namespace {

// Live points kept per series; older ones scroll out so a console running for months stays small.
constexpr int kMaxLivePoints = 3000;
// Drawn by ResetAxes as the dashed upper limit line across the whole time range, and kept in view
// by ShowHistory's voltage range.
constexpr double kUpperLimitVolts = 255;
// Below this a UPS of 220-240 V mains has gone to its batteries long ago.
constexpr double kLowerLimitVolts = 190;

QLineSeries* Series(QObject* parent, const QString& name, QColor colour) {
    auto* s = new QLineSeries(parent);
    s->setName(name);
    QPen pen(colour);
    pen.setWidthF(1.5);
    s->setPen(pen);
    return s;
}

// Ticks on round values (1, 2 or 5 times a power of ten, about five of them) whatever the range,
// so a scale reads 180, 200, 220, 240 rather than 183.3, 196.7.
void KeepRoundTicks(QValueAxis* axis) {
    // Example: a range of 180 to 250 gives raw 14 and magnitude 10; 14/10 is at most 2, so the
    // step is 20, and with the anchor at 0 the ticks fall on 180, 200, 220 and 240.
    auto fit = [axis](qreal low, qreal high) {
        // The floor keeps log10 defined when the range is empty or reversed.
        double raw = std::max((high - low) / 5, 1e-9);
        double magnitude = std::pow(10, std::floor(std::log10(raw)));
        double step = raw / magnitude <= 1   ? magnitude
                      : raw / magnitude <= 2 ? 2 * magnitude
                      : raw / magnitude <= 5 ? 5 * magnitude
                                             : 10 * magnitude;
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(0);
        if (axis->tickInterval() != step)
            axis->setTickInterval(step);
    };
    // The axis is the connection's context, so the refit runs on every later range change (zoom,
    // ResetAxes, setRange) and stops when the axis is destroyed.
    QObject::connect(axis, &QValueAxis::rangeChanged, axis, fit);
    fit(axis->min(), axis->max());
}

// time and values are out-parameters: the caller keeps both axes so it can move their ranges
// later. Every series is attached to both axes.
QChartView* MakeChart(QWidget* parent, const QString& title, std::initializer_list<QLineSeries*> series,
                      QDateTimeAxis*& time, QValueAxis*& values, double bottom, double top, bool legend,
                      const QString& unitFormat) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->setVisible(legend);
    chart->legend()->setAlignment(Qt::AlignBottom);
    time = new QDateTimeAxis(chart);
    time->setFormat("hh:mm");
    values = new QValueAxis(chart);
    values->setRange(bottom, top);
    // Each value label carries its unit.
    values->setLabelFormat(unitFormat);
    KeepRoundTicks(values);
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(values, Qt::AlignLeft);
    for (QLineSeries* s : series) {
        chart->addSeries(s);
        s->attachAxis(time);
        s->attachAxis(values);
    }
    // An empty chart starts with a one-hour window from now, so the time axis has a sensible span
    // before any point arrives.
    QDateTime now = QDateTime::currentDateTime();
    time->setRange(now, now.addSecs(3600));
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(140);
    return view;
}

// The chart's tool bar: zoom in and out, back to the whole range. Hidden until a double click.
QWidget* ToolBar(QWidget* parent, QChartView* view, const char* name) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(name);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    // Each button is parented to the bar, and its lambda captures only the view, which the caller
    // creates before the bar.
    auto button = [&](const QString& text, std::function<void()> act) {
        auto* b = new QToolButton(bar);
        b->setText(text);
        QObject::connect(b, &QToolButton::clicked, bar, act);
        layout->addWidget(b);
    };
    button("Увеличить", [view] { view->chart()->zoomIn(); });
    button("Уменьшить", [view] { view->chart()->zoomOut(); });
    button("Весь график", [view] { view->chart()->zoomReset(); });
    layout->addStretch(1);
    bar->hide();
    return bar;
}

QDateTime TimeOf(TDateTime t) {
    // The record's day count is local time; the charts draw local time too.
    double whole = std::floor(t);
    qint64 ms = std::llround((t - whole) * 86400000.0);
    QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(whole));
    return QDateTime(date, QTime(0, 0)).addMSecs(ms);
}

} // namespace

// m_transfer calls back with whether the buttons may be used, so Save and Export follow the state
// of the transfer.
HistoryCharts::HistoryCharts(ViewHost* host, QWidget* parent)
    : QWidget(parent), m_host(host), m_transfer(host, this, [this](bool enabled) { SetButtonsEnabled(enabled); }) {
    m_voltage = Series(this, "Вх.напряжение", Qt::blue);
    m_upperLimit = Series(this, "Верхний предел", QColor(200, 120, 0));
    m_lowerLimit = Series(this, "Нижний предел", Qt::red);
    m_load = Series(this, "Нагрузка", Qt::blue);
    m_charge = Series(this, "Заряд батареи", QColor(0, 150, 0));
    m_temperature = Series(this, "Температура", QColor(210, 180, 0));
    // Both limit lines are dashed so they read as guides and not as measured data.
    for (QLineSeries* limit : {m_upperLimit, m_lowerLimit}) {
        QPen pen = limit->pen();
        pen.setStyle(Qt::DashLine);
        limit->setPen(pen);
    }
    auto* layout = new QVBoxLayout(this);
    m_view1 = MakeChart(this, "Напряжение на входе", {m_voltage, m_upperLimit, m_lowerLimit}, m_time1, m_values1, 220,
                        250, false, "%.0f V");
    m_view1->setObjectName("voltageChart");
    m_view1->setAccessibleName("Напряжение на входе");
    m_view2 = MakeChart(this, "Нагрузка, заряд батареи и температура", {m_load, m_charge, m_temperature}, m_time2,
                        m_values2, 0, 100, true, "%.0f");
    // One scale for percent and degrees: its title names both units.
    m_values2->setTitleText("%, °C");
    m_view2->setObjectName("loadChart");
    m_view2->setAccessibleName("Нагрузка, заряд батареи и температура");
    m_bar1 = ToolBar(this, m_view1, "voltageChartBar");
    m_bar2 = ToolBar(this, m_view2, "loadChartBar");
    // Only the viewports are filtered, because the viewport is the widget that receives the
    // chart's mouse events.
    for (QChartView* view : {m_view1, m_view2})
        view->viewport()->installEventFilter(this);
    layout->addWidget(m_bar1);
    layout->addWidget(m_view1, 1);
    layout->addWidget(m_bar2);
    layout->addWidget(m_view2, 1);
    auto* buttons = new QHBoxLayout;
    m_saveButton = new QPushButton("Сохранить в &файл", this);
    m_saveButton->setObjectName("saveChartButton");
    m_excelButton = new QPushButton("&Экспорт в Excel", this);
    m_excelButton->setObjectName("exportExcelButton");
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_excelButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(m_saveButton, &QPushButton::clicked, this, &HistoryCharts::SaveToFile);
    connect(m_excelButton, &QPushButton::clicked, this, &HistoryCharts::ExportToSpreadsheet);
    // Without a host nothing can be fetched or written, so the buttons start disabled.
    SetButtonsEnabled(m_host != nullptr);
}

HistoryCharts::~HistoryCharts() = default;

bool HistoryCharts::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        // The double click is consumed so the chart itself never receives it; every other event
        // goes on to the base filter.
        QWidget* bar = watched == m_view1->viewport() ? m_bar1 : watched == m_view2->viewport() ? m_bar2 : nullptr;
        if (bar) {
            bar->setVisible(!bar->isVisible());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HistoryCharts::SetButtonsEnabled(bool enabled) {
    m_saveButton->setEnabled(enabled);
    m_excelButton->setEnabled(enabled);
}

void HistoryCharts::Cancel() {
    m_transfer.Cancel();
}

bool HistoryCharts::Fetch(int slot, OnWorker onWorker, Fetched done) {
    // A slot with no endpoint, for example after the list was rebuilt without it, is refused
    // before any transfer begins.
    std::optional<SlotEndpoint> endpoint = m_host ? m_host->Endpoint(slot) : std::nullopt;
    if (slot <= 0 || !endpoint)
        return false;
    // An earlier transfer is cancelled before the new ticket is issued, so only the newest request
    // can reach Finish.
    Cancel();
    const RequestTicket ticket = m_transfer.Begin(slot);
    ExchangeClient* client = &m_host->Client();
    QPointer<HistoryCharts> self(this);
    m_host->RunOnWorker(
        [=, ep = *endpoint]() -> ViewHost::Continuation {
            HistoryFetchResult result;
            std::string error;
            if (!ticket.Cancelled()) {
                // The bracket lives for the whole HistoryFetch::Run, around every SrvExchange call
                // it makes.
                MonopolyBracket bracket(*client);
                result = HistoryFetch::Run(
                    [&](TUpsDiagramBlock& block) {
                        std::string why;
                        return client->SrvExchange(ep.Ip, ep.IpPort, ep.AcPass, why, kCmdGetDiagramPoints, sizeof block,
                                                   &block);
                    },
                    ticket.Cancel.get(), ticket.Progress);
            }
            // onWorker runs only on an uncancelled result; its text becomes the error that done
            // receives.
            if (!result.Cancelled && !ticket.Cancelled() && onWorker)
                error = onWorker(result);
            return [self, ticket, result = std::move(result), error, done] {
                // A destroyed widget, or a ticket that Finish rejects because it was superseded,
                // drops the result.
                if (!self || !self->m_transfer.Finish(ticket))
                    return;
                done(result, error);
            };
        },
        this);
    return true;
}

void HistoryCharts::Load() {
    if (!m_host)
        return;
    int slot = m_host->CurrentUps();
    // No worker step is given; Fetch's return value is ignored, so a slot without an agent just
    // leaves the charts unchanged.
    Fetch(slot, {}, [this, slot](const HistoryFetchResult& result, const std::string&) {
        ShowHistory(slot, result.Points);
        emit loaded(slot, PointCount());
    });
}

void HistoryCharts::ResetAxes(const QDateTime& first, const QDateTime& last) {
    // The span is at least an hour after the first point and at least a minute past the last.
    // Example: first 10:00 and last 10:20 give 11:00; first 10:00 and last 12:00 give 12:01.
    QDateTime end = std::max(first.addSecs(3600), last.addSecs(60));
    m_time1->setRange(first, end);
    m_time2->setRange(first, end);
    qreal x0 = first.toMSecsSinceEpoch(), x1 = end.toMSecsSinceEpoch();
    // The limit lines are redrawn as two-point segments over that same span.
    m_upperLimit->replace({QPointF(x0, kUpperLimitVolts), QPointF(x1, kUpperLimitVolts)});
    m_lowerLimit->replace({QPointF(x0, kLowerLimitVolts), QPointF(x1, kLowerLimitVolts)});
}

void HistoryCharts::ShowHistory(int slot, const std::vector<TUpsDiagramPoint>& points) {
    QList<QPointF> voltage, load, charge, temperature;
    for (QList<QPointF>* list : {&voltage, &load, &charge, &temperature})
        list->reserve(static_cast<qsizetype>(points.size()));
    QDateTime first, last;
    // Starting at 220 and 250 keeps the default range in view however narrow the history is.
    double minV = 220, maxV = 250;
    // A point from the far future would stretch the time axis and hide every live point after it;
    // a day's margin leaves room for an agent whose clock or time zone differs from this one's.
    const QDateTime latest = QDateTime::currentDateTime().addDays(1);
    for (const TUpsDiagramPoint& p : points) {
        QDateTime time = TimeOf(p.DateTime);
        if (time > latest)
            continue;
        // Points out of order are dropped as the live points are: a curve never runs backwards.
        if (last.isValid() && time <= last)
            continue;
        if (!first.isValid())
            first = time;
        last = time;
        qreal x = time.toMSecsSinceEpoch();
        // Values arrive in tenths: AVal 2312 is drawn as 231.2 V.
        voltage.append(QPointF(x, p.AVal / 10.0));
        load.append(QPointF(x, p.ALoading / 10.0));
        charge.append(QPointF(x, p.ABatteryCharge / 10.0));
        temperature.append(QPointF(x, p.ATemperature / 10.0));
        minV = std::min(minV, p.AVal / 10.0);
        maxV = std::max(maxV, p.AVal / 10.0);
    }
    m_voltage->replace(voltage);
    m_load->replace(load);
    m_charge->replace(charge);
    m_temperature->replace(temperature);
    // The upper control line stays in view; the lower one comes into view with a low voltage.
    m_values1->setRange(std::floor(minV / 5) * 5, std::max(std::ceil(maxV / 5) * 5, kUpperLimitVolts + 5));
    if (!first.isValid())
        first = last = QDateTime::currentDateTime();
    ResetAxes(first, last);
    // Just below the last point, so the next live point is drawn.
    m_preDiagramTime = voltage.isEmpty() ? QDateTime() : last;
    m_loadedSlot = slot;
    // The generation is recorded so AddLivePoint can tell when the list behind slot numbers has
    // changed.
    m_loadedGeneration = m_host ? m_host->Generation() : 0;
}

void HistoryCharts::AddLivePoint(int slot, const QDateTime& time, int aVal, int aLoading, int aBatteryCharge,
                                 int aTemperature) {
    // A rebuilt list may have given the slot number to another UPS: the old curve is not continued.
    if (m_host && m_host->Generation() != m_loadedGeneration && m_loadedSlot != 0)
        ShowHistory(0, {});
    if (m_loadedSlot == 0) {
        m_loadedSlot = slot;
        m_loadedGeneration = m_host ? m_host->Generation() : 0;
    }
    // Live points are dropped while a load is under way, because ShowHistory will replace the
    // series when it arrives.
    if (slot != m_loadedSlot || m_transfer.Loading())
        return;
    AddValueInChart(time, aVal, aLoading, aBatteryCharge, aTemperature);
}

void HistoryCharts::AddValueInChart(const QDateTime& time, int aVal, int aLoading, int aBatteryCharge,
                                    int aTemperature) {
    // A point at or before the last one shown is ignored, which keeps the x values strictly
    // increasing.
    if (m_preDiagramTime.isValid() && time <= m_preDiagramTime)
        return;
    qreal x = time.toMSecsSinceEpoch();
    m_voltage->append(x, aVal / 10.0);
    m_load->append(x, aLoading / 10.0);
    m_charge->append(x, aBatteryCharge / 10.0);
    m_temperature->append(x, aTemperature / 10.0);
    // Trimming drops the oldest points. Example: 3001 points lose the first, so at(0) below is the
    // oldest point still kept.
    for (QLineSeries* s : {m_voltage, m_load, m_charge, m_temperature})
        if (s->count() > kMaxLivePoints)
            s->removePoints(0, s->count() - kMaxLivePoints);
    // The range only ever widens, to the nearest 5 V beyond the value: aVal 2637 is 263.7 V, and
    // ceil(2637/50) × 5 gives 265.
    if (aVal / 10.0 < m_values1->min() || aVal / 10.0 > m_values1->max())
        m_values1->setRange(std::min(m_values1->min(), std::floor(aVal / 50.0) * 5),
                            std::max(m_values1->max(), std::ceil(aVal / 50.0) * 5));
    // The series cannot be empty here, because a point was just appended.
    ResetAxes(QDateTime::fromMSecsSinceEpoch(qint64(m_voltage->at(0).x())), time);
    m_preDiagramTime = time;
}

int HistoryCharts::PointCount() const {
    return static_cast<int>(m_voltage->count());
}

void HistoryCharts::SaveToFile() {
    WriteFile(false);
}

void HistoryCharts::ExportToSpreadsheet() {
    WriteFile(true);
}

void HistoryCharts::WriteFile(bool spreadsheet) {
    if (!m_host)
        return;
    // The slot is taken before the dialog opens, so the file holds the UPS that was current when
    // the button was pressed.
    const int slot = m_host->CurrentUps();
    if (slot <= 0)
        return;
    const QString caption = spreadsheet ? "Экспорт в Excel" : "Сохранить в файл";
    // The name is asked first; the agents are not held aside while the dialog is open.
    m_host->AskSaveFileName(
        this, caption, spreadsheet ? "Книга Excel (*.xlsx)" : "Текстовые файлы (*.txt)", spreadsheet ? "xlsx" : "txt",
        [this, self = QPointer<HistoryCharts>(this), slot, spreadsheet, caption](QString chosen) {
            if (!self || chosen.isEmpty())
                return;
            std::string path = chosen.toStdString();
            // Shared between the worker's write and the window continuation, so the atomic carries
            // the desktop check across threads.
            auto noProgram = std::make_shared<std::atomic<bool>>(false);
            auto write = [path, spreadsheet, noProgram](const HistoryFetchResult& result) -> std::string {
                // An incomplete transfer writes nothing; the literal "incomplete" is matched by
                // the continuation to pick its message.
                if (!result.Complete)
                    return "incomplete";
                std::string error;
                bool ok = spreadsheet ? HistoryFiles::WriteHistoryXlsx(path, result.Points, error)
                                      : HistoryFiles::WriteWhole(path, HistoryFiles::HistoryText(result.Points), error);
                // Whether a default program exists for spreadsheets is checked on the worker,
                // after a successful write only.
                if (ok && spreadsheet)
                    noProgram->store(DesktopHandler::HasDefault(DesktopHandler::kSpreadsheetMime) == false);
                return ok ? std::string() : error;
            };
            bool started = Fetch(
                slot, write,
                [this, chosen, spreadsheet, caption, noProgram](const HistoryFetchResult&, const std::string& error) {
                    // An incomplete transfer and a failed write each emit fileDone(false) after
                    // their message, and then stop.
                    if (error == "incomplete") {
                        m_host->Dialogs().Message(this, caption,
                                                  "История ИБП получена не полностью: агент перестал отвечать. Файл " +
                                                      chosen + " не записан.");
                        emit fileDone(false, chosen);
                        return;
                    }
                    if (!error.empty()) {
                        QString text = spreadsheet ? "Ошибка экспорта. Возможно Excel не установлен.\n" : QString();
                        m_host->Dialogs().Message(this, caption, text + QString::fromStdString(error));
                        emit fileDone(false, chosen);
                        return;
                    }
                    emit fileDone(true, chosen);
                    // OpenWithDesktop is not tried when the worker found no default program;
                    // either case shows one message after fileDone(true) has been emitted.
                    if (spreadsheet && (noProgram->load() || !m_host->OpenWithDesktop(chosen)))
                        m_host->Dialogs().Message(this, caption, "Excel не найден");
                });
            // Fetch refuses a slot that no longer has an endpoint, so the user is told nothing was
            // fetched.
            if (!started)
                m_host->Dialogs().Message(this, caption, "ИБП больше нет в списке: история не получена.");
        });
}

} // namespace zentrova::console

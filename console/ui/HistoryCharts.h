#pragma once
// The tab "Диаграммы": the history of one UPS on two charts (input voltage; load, battery charge
// and temperature), loaded from its agent on a worker, then growing by the live points of that
// same UPS. The history can be saved as text or as a spreadsheet.
#include "console/core/HistoryFetch.h"
#include "console/ui/ViewTransfer.h"

#include "shared/Records.h"

#include <QDateTime>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QPushButton;
class QValueAxis;

namespace zentrova::console {

class ViewHost;

class HistoryCharts : public QWidget {
    Q_OBJECT
public:
    // host may be null: the charts then only take live points (no loading, no files).
    explicit HistoryCharts(ViewHost* host, QWidget* parent = nullptr);
    ~HistoryCharts() override;

    // DisplayDiagrams(CurrentUps): fetches the history on a worker; a newer load supersedes it.
    void Load();
    // Stops a transfer under way (another UPS or tab became current, or the window closes).
    void Cancel();
    // One live point of slot's UPS, in tenths; ignored unless the charts belong to that UPS. Charts
    // that were never loaded belong to the first UPS that sends a point.
    void AddLivePoint(int slot, const QDateTime& time, int aVal, int aLoading, int aBatteryCharge, int aTemperature);
    // AddValueInChart: one point whatever UPS it is from; a time not after the last point is ignored.
    void AddValueInChart(const QDateTime& time, int aVal, int aLoading, int aBatteryCharge, int aTemperature);
    // Replaces both charts with a history (series replaced whole): the charts then belong to slot.
    void ShowHistory(int slot, const std::vector<TUpsDiagramPoint>& points);

    int PointCount() const;
    int LoadedSlot() const { return m_loadedSlot; }
    bool Loading() const { return m_transfer.Loading(); }

    // ButtonSaveChartToFileClick / ButtonExportExcelClick.
    void SaveToFile();
    void ExportToSpreadsheet();

signals:
    void loaded(int slot, int points);
    void fileDone(bool ok, const QString& path);

private:
    // Runs on the worker after the transfer (writes a file); returns an error text, empty when fine.
    using OnWorker = std::function<std::string(const HistoryFetchResult&)>;
    using Fetched = std::function<void(const HistoryFetchResult&, const std::string& error)>;
    // Fetches slot's history on the worker; done runs on the window thread unless superseded or
    // the list changed meanwhile. False when slot has no agent.
    bool Fetch(int slot, OnWorker onWorker, Fetched done);
    void WriteFile(bool spreadsheet);
    void ResetAxes(const QDateTime& first, const QDateTime& last);
    void SetButtonsEnabled(bool enabled);
    bool eventFilter(QObject* watched, QEvent* event) override;

    ViewHost* m_host;
    int m_loadedSlot = 0;
    quint64 m_loadedGeneration = 0; // the list the charts' UPS was taken from
    ViewTransfer m_transfer;
    QDateTime m_preDiagramTime;
    QLineSeries *m_voltage, *m_load, *m_charge, *m_temperature, *m_upperLimit, *m_lowerLimit;
    QDateTimeAxis *m_time1, *m_time2;
    QValueAxis *m_values1, *m_values2;
    QChartView *m_view1, *m_view2;
    QWidget *m_bar1, *m_bar2;
    QPushButton *m_saveButton, *m_excelButton;
};

} // namespace zentrova::console

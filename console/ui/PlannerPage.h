#pragma once
// The tab "Планировщик": the grid of one UPS's schedule sorted by date, edited in place, with
// single events, series, deletions, "Применить" that uploads the whole schedule and "&Отмена"
// that fetches it again. A fetch or upload holds the poller aside and shows in the progress pane.
#include "console/core/PlannerSchedule.h"
#include "console/ui/ViewTransfer.h"

#include <QWidget>

#include <string>
#include <vector>

class QTableView;

namespace zentrova::console {

class PlannerModel;
class UserDialogs;
class ViewHost;

class PlannerPage : public QWidget {
    Q_OBJECT
public:
    PlannerPage(ViewHost* host, std::string windowMemory, QWidget* parent = nullptr);
    // GetUpsEvent: the current UPS's whole schedule, or an empty grid without data.
    void Load();
    // BtnSaveEventClick: the grid to the agent it was fetched from, as the whole schedule.
    void Save();
    // A complete fetch: the grid shows exactly these rows, sorted by date.
    void SetRows(std::vector<PlannerRow> rows);
    const std::vector<PlannerRow>& Rows() const { return m_rows; }
    // Whether the grid holds a complete fetch of the current UPS ("Применить" needs one).
    void SetLoaded(bool loaded);
    bool Loaded() const { return m_loaded; }
    QTableView* Grid() const { return m_grid; }

    void AddNow();
    void AddSeries();
    void DeleteSelected();
    void DeleteAll();
    // Adds rows within the cap; says so when some did not fit.
    void Append(const std::vector<PlannerRow>& rows, size_t wanted);

signals:
    void applyClicked();
    void cancelClicked();

private:
    void Refill();

    ViewHost* m_host;
    UserDialogs& m_dialogs;
    ViewTransfer m_fetch;
    RequestTicket m_fetched; // what the grid holds (Slot 0: nothing)
    std::string m_windowMemory;
    QTableView* m_grid;
    PlannerModel* m_model;
    std::vector<PlannerRow> m_rows; // in grid order
    bool m_loaded = false;
};

} // namespace zentrova::console

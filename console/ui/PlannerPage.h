#pragma once
// The tab "Планировщик": the grid of one UPS's schedule sorted by date, edited in place, with
// single events, series, deletions, and "Применить" / "&Отмена" that the main window turns into
// the agent's requests. The page holds the working copy only.
#include "console/core/PlannerSchedule.h"

#include <QWidget>

#include <string>
#include <vector>

class QTableView;

namespace zentrova::console {

class PlannerModel;
class UserDialogs;

class PlannerPage : public QWidget {
    Q_OBJECT
public:
    PlannerPage(UserDialogs& dialogs, std::string windowMemory, QWidget* parent = nullptr);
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

    UserDialogs& m_dialogs;
    std::string m_windowMemory;
    QTableView* m_grid;
    PlannerModel* m_model;
    std::vector<PlannerRow> m_rows; // in grid order
    bool m_loaded = false;
};

} // namespace zentrova::console

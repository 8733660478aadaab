#pragma once
// The planner grid's model straight over the page's rows: nothing is copied into items, so
// showing 9 999 events costs one reset, not 30 000 item allocations.
#include "console/core/PlannerSchedule.h"

#include <QAbstractTableModel>

#include <vector>

namespace zentrova::console {

class PlannerModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PlannerModel(std::vector<PlannerRow>& rows, QObject* parent = nullptr);
    // The rows were replaced or reordered.
    void Reset();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<PlannerRow>& m_rows;
};

} // namespace zentrova::console

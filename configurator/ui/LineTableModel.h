#pragma once
// The table of UPS lines as a Qt model over the core's UpsLineTable. Passwords are shown masked;
// editing one goes through the password hook of the core.
#include "configurator/core/UpsLineTable.h"

#include <QAbstractTableModel>

namespace zentrova::tessbar {

class LineTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit LineTableModel(UpsLineTable& table, QObject* parent = nullptr)
        : QAbstractTableModel(parent), m_table(table) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Changes made to the table behind the model's back.
    void Reload();
    void RowChanged(int row);

    static QStringList ComPortChoices();

private:
    UpsLineTable& m_table;
};

} // namespace zentrova::tessbar

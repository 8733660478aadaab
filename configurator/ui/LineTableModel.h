#pragma once
// The table of UPS lines as a Qt model over the core's UpsLineTable. Passwords are shown masked;
// editing one goes through the password hook of the core. The connect string's tooltip names the
// device behind it.
#include "configurator/core/UpsLineTable.h"

#include <QAbstractTableModel>

#include <functional>
#include <string>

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

    // What the TLS column shows for [UpsN] Tls = mode (0 off, 1 both, 2 TLS only).
    static QString TlsModeText(int mode);

    // Changes made to the table behind the model's back.
    void Reload();
    void RowChanged(int row);

    // The device a connect string opens, empty when it names none.
    void SetDeviceLookup(std::function<std::string(const std::string& connect)> lookup) {
        m_deviceOf = std::move(lookup);
    }

signals:
    // A cell was changed by editing (not by a search or a check).
    void edited();

private:
    UpsLineTable& m_table;
    std::function<std::string(const std::string&)> m_deviceOf;
};

} // namespace zentrova::tessbar

#include "configurator/ui/LineTableModel.h"

namespace zentrova::tessbar {

int LineTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_table.RowCount();
}

int LineTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Column::Count);
}

QVariant LineTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    auto column = static_cast<Column>(index.column());
    QString text = QString::fromStdString(m_table.Cell(index.row(), column));
    if (role == Qt::DisplayRole && column == Column::Pass)
        return text.isEmpty() ? QString() : QString(8, QChar(0x25CF));
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return text;
    return {};
}

bool LineTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    if (!m_table.SetCell(index.row(), static_cast<Column>(index.column()), value.toString().toStdString()))
        return false;
    emit dataChanged(index, index);
    return true;
}

QVariant LineTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    static const char* captions[] = {"COM порт/LAN",    "Состояние", "Модель ИБП",
                                     "IP адрес агента", "TCP порт",  "Пароль для управления"};
    return section >= 0 && section < 6 ? QString::fromUtf8(captions[section]) : QVariant();
}

Qt::ItemFlags LineTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && static_cast<Column>(index.column()) != Column::State)
        f |= Qt::ItemIsEditable;
    return f;
}

void LineTableModel::Reload() {
    beginResetModel();
    endResetModel();
}

void LineTableModel::RowChanged(int row) {
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

QStringList LineTableModel::ComPortChoices() {
    QStringList list{"LR2:xxx.xxx.xxx.xxx:xxxxx", "SNMP:ModelUPS:xxx.xxx.xxx.xxx"};
    for (int i = 1; i <= 255; ++i)
        list << QString("COM%1").arg(i);
    return list;
}

} // namespace zentrova::tessbar

/*
 * Adapts UpsLineTable to Qt's model-view interface, reading and writing every cell through the
 * table's Cell and SetCell. Some columns are displayed differently from their stored text: the
 * password is shown as a fixed mask and the TLS mode as words. Edits emit edited() only when the
 * stored value really changes. Reload and RowChanged let the owner refresh views after changing
 * the table directly.
 */
#include "configurator/ui/LineTableModel.h"

#include <iterator>

namespace zentrova::tessbar {

QString LineTableModel::TlsModeText(int mode) {
    // Any value other than 1 or 2, including 0 or text that is not a number (toInt gives 0), reads
    // as off.
    switch (mode) {
    case 1:
        return QString::fromUtf8("TLS и без TLS");
    case 2:
        return QString::fromUtf8("только TLS");
    default:
        return QString::fromUtf8("выкл");
    }
}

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
    // The mask is always eight U+25CF characters, whatever the password's length; an empty
    // password shows as an empty cell.
    if (role == Qt::DisplayRole && column == Column::Pass)
        return text.isEmpty() ? QString() : QString(8, QChar(0x25CF));
    if (role == Qt::DisplayRole && column == Column::Tls)
        return TlsModeText(text.toInt());
    if (role == Qt::ToolTipRole && column == Column::Tls)
        return QString::fromUtf8("Как агент принимает консоли: без TLS, по TLS и без него (для старых консолей), "
                                 "только по TLS");
    // These checks come after the password and TLS cases, so those two columns never display their
    // raw text, but the edit role still gets the stored text.
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return text;
    if (role == Qt::ToolTipRole && column == Column::UpsName)
        return text; // the whole name where the column is narrower
    if (role == Qt::ToolTipRole && column == Column::ComPort && m_deviceOf && !text.isEmpty()) {
        QString device = QString::fromStdString(m_deviceOf(text.toStdString()));
        // For example, "COM1 — /dev/ttyS0". Nothing is added when the device is unknown or matches
        // the cell text.
        if (!device.isEmpty() && device != text)
            return text + QString::fromUtf8(" — ") + device;
    }
    return {};
}

bool LineTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const auto column = static_cast<Column>(index.column());
    const std::string before = m_table.Cell(index.row(), column);
    if (!m_table.SetCell(index.row(), column, value.toString().toStdString()))
        return false;
    // dataChanged is emitted for every accepted edit. edited() follows only when the stored value
    // differs, so a password retyped unchanged marks nothing as modified.
    emit dataChanged(index, index);
    if (m_table.Cell(index.row(), column) != before)
        emit edited();
    return true;
}

QVariant LineTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole)
        return {};
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    // These must follow the order of Column; an index past the end of the array gives no caption.
    static const char* captions[] = {"COM порт/LAN",          "Состояние", "Модель ИБП", "IP адрес агента", "TCP порт",
                                     "Пароль для управления", "TLS"};
    if (section < 0 || section >= static_cast<int>(std::size(captions)))
        return {};
    QString caption = QString::fromUtf8(captions[section]);
    // The two long captions stand on two lines, so their columns leave the model its room on a
    // small screen; the tooltip and a screen reader have them on one.
    if (role == Qt::DisplayRole &&
        (section == static_cast<int>(Column::ServerIp) || section == static_cast<int>(Column::Pass)))
        caption.replace(caption.lastIndexOf(' '), 1, '\n');
    return caption;
}

Qt::ItemFlags LineTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // The State column alone is read-only, since probes fill it.
    if (index.isValid() && static_cast<Column>(index.column()) != Column::State)
        f |= Qt::ItemIsEditable;
    return f;
}

void LineTableModel::Reload() {
    // An empty reset pair makes views re-read every row after the table was replaced.
    beginResetModel();
    endResetModel();
}

void LineTableModel::RowChanged(int row) {
    // Refreshes every column of the row, from 0 to Count-1.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

} // namespace zentrova::tessbar

/*
 * Lays widgets out in a grid whose column count follows the box's width. Add and AddWide store
 * each widget and rebuild the grid through Arrange. resizeEvent tries counts from the maximum
 * down, keeps the first one whose WidthFor fits the new width, and rebuilds only when that count
 * differs from the current one.
 */
#include "console/ui/ColumnsBox.h"

#include <QGridLayout>
#include <QResizeEvent>

#include <algorithm>

namespace zentrova::console {

ColumnsBox::ColumnsBox(int maxColumns, Order order, QWidget* parent)
    : QWidget(parent), m_maxColumns(std::max(1, maxColumns)), m_order(order), m_grid(new QGridLayout(this)) {
    m_grid->setContentsMargins(0, 0, 0, 0);
}

void ColumnsBox::Add(QWidget* item) {
    item->setParent(this);
    m_items.push_back(item);
    // Each Add lays out with every column again; the count falls back only on a later resize
    // event.
    Arrange(m_maxColumns);
}

void ColumnsBox::AddWide(QWidget* item) {
    item->setParent(this);
    m_wide.push_back(item);
    Arrange(m_columns > 0 ? m_columns : m_maxColumns);
}

// Adds up, per column, the widest minimum of the items placed there, then the spacing and margins.
// Example: items of 100, 120 and 90 by rows in 2 columns: column 0 holds 100 and 90, so 100;
// column 1 holds 120; the total is 220 plus one spacing. A wide item wider than that sets the
// width instead.
int ColumnsBox::WidthFor(int columns) const {
    const int count = static_cast<int>(m_items.size());
    const int rows = (count + columns - 1) / std::max(columns, 1);
    std::vector<int> widths(columns, 0);
    for (int i = 0; i < count; ++i) {
        // The same placement rule as Arrange uses, so the measured width matches the grid that
        // would be built.
        const int column = m_order == Order::ByRows ? i % columns : i / std::max(rows, 1);
        const QWidget* item = m_items[i];
        widths[std::min(column, columns - 1)] = std::max(
            widths[std::min(column, columns - 1)], std::max(item->minimumSizeHint().width(), item->minimumWidth()));
    }
    int width = 0;
    for (int w : widths)
        width += w;
    // A negative horizontal spacing means unset, so the layout's general spacing is taken; a value
    // still negative counts as 0.
    const int spacing = m_grid->horizontalSpacing() >= 0 ? m_grid->horizontalSpacing() : m_grid->spacing();
    width += std::max(spacing, 0) * (columns - 1);
    for (const QWidget* wide : m_wide)
        width = std::max(width, wide->minimumSizeHint().width());
    const QMargins m = m_grid->contentsMargins();
    return width + m.left() + m.right();
}

QSize ColumnsBox::minimumSizeHint() const {
    // Reports one column's width, so a parent may shrink the box down to a single column.
    return {WidthFor(1), QWidget::minimumSizeHint().height()};
}

void ColumnsBox::Arrange(int columns) {
    m_columns = columns;
    // Every widget leaves the grid first, so none keeps a cell from the previous arrangement.
    for (QWidget* item : m_items)
        m_grid->removeWidget(item);
    for (QWidget* item : m_wide)
        m_grid->removeWidget(item);
    // Stretch is reset on every possible column, so columns no longer in use stop claiming space.
    for (int c = 0; c < m_maxColumns; ++c)
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
    const int count = static_cast<int>(m_items.size());
    // By columns, 5 items in 2 columns give 3 rows: items 0 to 2 fill column 0, items 3 and 4
    // column 1.
    const int rows = (count + columns - 1) / columns;
    for (int i = 0; i < count; ++i) {
        if (m_order == Order::ByRows)
            m_grid->addWidget(m_items[i], i / columns, i % columns);
        else
            m_grid->addWidget(m_items[i], i % rows, i / rows);
    }
    // Wide items take the rows after the last item row, each spanning all current columns.
    int row = rows;
    for (QWidget* wide : m_wide)
        m_grid->addWidget(wide, row++, 0, 1, columns);
}

void ColumnsBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The most columns that fit; the box's minimum stays that of one column, so a narrow panel
    // gives way rather than scrolling sideways.
    int columns = m_maxColumns;
    while (columns > 1 && WidthFor(columns) > event->size().width())
        --columns;
    if (columns != m_columns)
        Arrange(columns);
}

} // namespace zentrova::console

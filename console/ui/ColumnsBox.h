#pragma once
// Groups or buttons in as many columns as the width gives room for, up to a maximum: side by side
// on a wide panel, one under the other on a narrow one, so a page scrolls down rather than
// sideways.
#include <QWidget>

#include <vector>

class QGridLayout;

namespace zentrova::console {

class ColumnsBox : public QWidget {
    Q_OBJECT
public:
    // Items fill the rows left to right (ByRows) or the columns top to bottom (ByColumns).
    enum class Order { ByRows, ByColumns };

    ColumnsBox(int maxColumns, Order order, QWidget* parent = nullptr);

    // An item in the columns; a wide item takes a whole row below every column item.
    void Add(QWidget* item);
    void AddWide(QWidget* item);

    int Columns() const { return m_columns; }
    // The width that shows every column side by side.
    int WideWidth() const { return WidthFor(m_maxColumns); }
    // One column's width: a narrow panel gets fewer columns, never a sideways scroll.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int WidthFor(int columns) const;
    void Arrange(int columns);

    const int m_maxColumns;
    const Order m_order;
    QGridLayout* m_grid;
    std::vector<QWidget*> m_items, m_wide;
    int m_columns = 0;
};

} // namespace zentrova::console

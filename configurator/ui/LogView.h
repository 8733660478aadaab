#pragma once
// The search log: read-only text, one line per block, with the lines that report a failure or a
// success marked by colour and by an icon in a margin on the left, so a failed port stands out at
// a glance. The text itself stays as the search wrote it (copying gives the plain lines).
#include <QPlainTextEdit>

namespace zentrova::tessbar {

class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogView(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The mark of a line: 0 none, 1 success, 2 failure (for tests and accessibility).
    int MarkOfLine(int line) const;
    void PaintMarks(QPaintEvent* event);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_markArea;
};

} // namespace zentrova::tessbar

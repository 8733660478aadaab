/*
 * Shows the search log read-only and marks its lines. A highlighter classifies each line, stores
 * the kind in the block's user state and colours failure and success lines. A margin strip on the
 * left repaints through LogView::PaintMarks, which draws an icon for each visible block whose
 * state is a failure or a success. The viewport margin, the strip's geometry set on resize and the
 * updateRequest connection keep the strip aligned and scrolling with the text.
 */
#include "configurator/ui/LogView.h"

#include "configurator/core/LogLineKind.h"

#include <QPainter>
#include <QPaintEvent>
#include <QStyle>
#include <QSyntaxHighlighter>
#include <QTextBlock>

#include <algorithm>

namespace zentrova::tessbar {
namespace {

constexpr int kIconSize = 16;
constexpr int kMarginWidth = kIconSize + 6;

// Colours readable on the light and the dark palette of the common styles.
const QColor kFailureColour(0xC0, 0x1C, 0x28);
const QColor kSuccessColour(0x1A, 0x7F, 0x37);

// Keeps each block's mark in its user state and colours the marked lines.
class MarkHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString& text) override {
        LogLineKind kind = ClassifyLogLine(text.toStdString());
        // The block state is what MarkOfLine and PaintMarks read, so the marks follow the text
        // without a separate list.
        setCurrentBlockState(static_cast<int>(kind));
        if (kind != LogLineKind::Plain)
            setFormat(0, static_cast<int>(text.size()), kind == LogLineKind::Failure ? kFailureColour : kSuccessColour);
    }
};

class MarkArea : public QWidget {
public:
    explicit MarkArea(LogView* log) : QWidget(log), m_log(log) {}
    QSize sizeHint() const override { return {kMarginWidth, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { m_log->PaintMarks(event); }

private:
    LogView* m_log;
};

} // namespace

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent), m_markArea(new MarkArea(this)) {
    setReadOnly(true);
    new MarkHighlighter(document());
    // Reserves the strip that resizeEvent covers with MarkArea; without it the icons would overlap
    // the text.
    setViewportMargins(kMarginWidth, 0, 0, 0);
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        // A nonzero dy is a scroll, so the drawn icons move by the same amount; otherwise only the
        // strip beside the changed rectangle repaints.
        if (dy)
            m_markArea->scroll(0, dy);
        else
            m_markArea->update(0, rect.y(), m_markArea->width(), rect.height());
    });
}

QSize LogView::sizeHint() const {
    // A few lines: the window gives its extra height to the table of lines first.
    const int frame = 2 * frameWidth() + static_cast<int>(2 * document()->documentMargin());
    // With a line spacing of 16, a frame of 1 and a document margin of 4, the height is 64 + 2 + 8
    // = 74.
    return {400, 4 * fontMetrics().lineSpacing() + frame};
}

int LogView::MarkOfLine(int line) const {
    QTextBlock b = document()->findBlockByNumber(line);
    // A block never highlighted has user state -1, which the max turns into 0.
    return b.isValid() ? std::max(0, b.userState()) : 0;
}

void LogView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    QRect r = contentsRect();
    m_markArea->setGeometry(r.left(), r.top(), kMarginWidth, r.height());
}

void LogView::PaintMarks(QPaintEvent* event) {
    QPainter p(m_markArea);
    p.fillRect(event->rect(), palette().base());
    const QIcon failure = style()->standardIcon(QStyle::SP_MessageBoxCritical);
    const QIcon success = style()->standardIcon(QStyle::SP_DialogApplyButton);
    for (QTextBlock b = firstVisibleBlock(); b.isValid(); b = b.next()) {
        QRectF box = blockBoundingGeometry(b).translated(contentOffset());
        // Blocks come in order from top to bottom, so the first one below the damaged area ends
        // the loop.
        if (box.top() > event->rect().bottom())
            break;
        const int mark = b.userState();
        if (!b.isVisible() ||
            (mark != static_cast<int>(LogLineKind::Failure) && mark != static_cast<int>(LogLineKind::Success)))
            continue;
        const QIcon& icon = mark == static_cast<int>(LogLineKind::Failure) ? failure : success;
        // Beside the first line of the block (a long line wraps).
        const int y = static_cast<int>(box.top()) + (fontMetrics().lineSpacing() - kIconSize) / 2;
        icon.paint(&p, 3, y, kIconSize, kIconSize);
    }
}

} // namespace zentrova::tessbar

#pragma once
// A status-bar pane: a text longer than the pane ends in "…" instead of being cut, and its tooltip
// (and its accessible name, which is the label's text) keeps the whole text.
#include <QLabel>

namespace zentrova::console {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    // True when the text does not fit and is drawn shortened.
    bool Elided() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    QSize minimumSizeHint() const override;
};

} // namespace zentrova::console

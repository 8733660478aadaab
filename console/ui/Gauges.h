#pragma once
// Small custom-painted instruments of the state view: lamps, numeric displays, linear gauges and
// bars, and dial gauges. Everything is drawn from the widget's size with antialiasing, so they
// stay crisp at any scale.
#include <QColor>
#include <QFrame>
#include <QString>
#include <QWidget>

#include <vector>

namespace zentrova::console {

// A round indicator with its caption; unlit it shows the dark shade of its colour.
class Lamp : public QWidget {
    Q_OBJECT
public:
    Lamp(const QString& caption, QColor color, QWidget* parent = nullptr);
    void SetLit(bool lit);
    bool Lit() const { return m_lit; }
    QString Caption() const { return m_caption; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); } // a caption is never cut

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_caption;
    QColor m_color;
    bool m_lit = false;
};

// A numeric display: dark glass with the value and its unit.
class ValueDisplay : public QFrame {
    Q_OBJECT
public:
    ValueDisplay(QString unit, int decimals, QWidget* parent = nullptr);
    void SetValue(double value);
    void SetText(const QString& text); // "N/A", "Ждите..."
    QString Text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_unit;
    int m_decimals;
    QString m_text;
};

// Coloured ranges of a scale: each section ends at its value, the last one at the maximum.
struct GaugeSection {
    double end;
    QColor color;
};

// A straight scale with sections and a pointer, or filled as a bar.
class LinearGauge : public QWidget {
    Q_OBJECT
public:
    enum class Style { Pointer, Bar };
    LinearGauge(double min, double max, std::vector<GaugeSection> sections, Style style, Qt::Orientation orientation,
                QWidget* parent = nullptr);
    void SetValue(double value);
    double Value() const { return m_value; }
    double Minimum() const { return m_min; }
    double Maximum() const { return m_max; }
    bool IsBar() const { return m_style == Style::Bar; }
    void SetSectionEnds(double first, double second);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_min, m_max, m_value = 0;
    std::vector<GaugeSection> m_sections;
    Style m_style;
    Qt::Orientation m_orientation;
};

// A dial over an arc, with sections on its rim and a needle.
class DialGauge : public QWidget {
    Q_OBJECT
public:
    DialGauge(double min, double max, double startAngle, double span, std::vector<GaugeSection> sections,
              QWidget* parent = nullptr);
    void SetValue(double value);
    double Value() const { return m_value; }
    double Minimum() const { return m_min; }
    double Maximum() const { return m_max; }
    void SetSectionEnds(double first, double second);
    QSize sizeHint() const override { return {150, 150}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_min, m_max, m_start, m_span, m_value = 0;
    std::vector<GaugeSection> m_sections;
};

} // namespace zentrova::console

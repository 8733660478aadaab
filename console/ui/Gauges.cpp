/*
 * Paints the console's instruments by hand: a round lamp with a caption, a dark display of a
 * number with its unit, a straight scale with coloured sections drawn as a pointer or a bar, and a
 * round dial with a needle. Every constructor installs the accessibility factory, and each setter
 * repaints and raises an accessibility event only when the value actually changes. Sections are
 * drawn in order from the minimum, each up to its end clipped to the maximum, and both scales pick
 * a round tick step from the span.
 */
#include "console/ui/Gauges.h"

#include "console/ui/GaugeAccessibility.h"

#include <QAccessible>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace zentrova::console {

Lamp::Lamp(const QString& caption, QColor color, QWidget* parent)
    : QWidget(parent), m_caption(caption), m_color(color) {
    InstallGaugeAccessibility();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Lamp::SetLit(bool lit) {
    if (lit != m_lit) {
        m_lit = lit;
        update();
        QAccessible::State changed;
        // Only the checked flag is marked as changed; screen readers then ask LampAccessible for
        // the new state.
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

QSize Lamp::sizeHint() const {
    QFont f = font();
    f.setBold(true); // a lit lamp's caption is bold
    QFontMetrics fm(f);
    // Width is the bold caption, plus one line height for the circle, plus 14 pixels of gaps;
    // height is one line plus 6 pixels.
    return {fm.horizontalAdvance(m_caption) + fm.height() + 14, fm.height() + 6};
}

void Lamp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The circle's diameter is one line height, reduced when the widget is less than 4 pixels
    // taller than that.
    int d = std::min(height() - 4, QFontMetrics(font()).height());
    QRectF circle(2.5, (height() - d) / 2.0 + 0.5, d - 1, d - 1);
    if (m_lit) {
        // Lit: the full colour with a glint and a dark rim.
        QRadialGradient glow(circle.center() - QPointF(d / 5.0, d / 5.0), d / 1.4);
        glow.setColorAt(0, m_color.lighter(170));
        glow.setColorAt(1, m_color);
        p.setBrush(glow);
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.drawEllipse(circle);
    } else {
        // Unlit: a hollow grey ring with only the dark shade of the colour at its edge, so on and
        // off differ in shape and fill, not in brightness alone.
        p.setBrush(QColor(225, 225, 225));
        p.setPen(QPen(m_color.darker(250), 1.5));
        p.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
    QFont f = font();
    f.setBold(m_lit);
    p.setFont(f);
    // An unlit lamp's caption uses the placeholder colour.
    p.setPen(palette().color(m_lit ? QPalette::WindowText : QPalette::PlaceholderText));
    p.drawText(QRectF(circle.right() + 8, 0, width() - circle.right() - 8, height()), Qt::AlignVCenter | Qt::AlignLeft,
               m_caption);
}

ValueDisplay::ValueDisplay(QString unit, int decimals, QWidget* parent)
    : QFrame(parent), m_unit(std::move(unit)), m_decimals(decimals) {
    InstallGaugeAccessibility();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Starts by showing a zero, formatted like every later value.
    SetValue(0);
}

void ValueDisplay::SetValue(double value) {
    // Formatting follows the locale, so the separator changes with it: 229.4 with 2 decimals and a
    // unit of " V" shows as "229,40 V" in a comma locale.
    SetText(QLocale().toString(value, 'f', m_decimals) + m_unit);
}

void ValueDisplay::SetText(const QString& text) {
    if (text != m_text) {
        m_text = text;
        update();
        QAccessibleValueChangeEvent event(this, m_text);
        QAccessible::updateAccessibility(&event);
    }
}

QSize ValueDisplay::sizeHint() const {
    QFont f = font();
    f.setBold(true);
    QFontMetrics fm(f);
    // Wide enough for a three-digit value with two decimals and the unit, or for the waiting text,
    // whichever is wider, plus 16 pixels.
    return {std::max(fm.horizontalAdvance("000,00" + m_unit), fm.horizontalAdvance("Ждите...")) + 16, fm.height() + 8};
}

void ValueDisplay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(QColor(18, 28, 22));
    p.drawRoundedRect(r, 3, 3);
    QFont f = font();
    f.setBold(true);
    // A narrow display shrinks its font rather than cut the value or the unit.
    QRectF room = r.adjusted(4, 0, -6, 0);
    // Shrinks in steps of 10 percent, at most eight, until the text fits or the size falls to 5
    // points or below; from 10 points the smallest size reached is about 4.8, after seven steps.
    for (int i = 0; i < 8 && QFontMetricsF(f).horizontalAdvance(m_text) > room.width() && f.pointSizeF() > 5; ++i)
        f.setPointSizeF(f.pointSizeF() * 0.9);
    p.setFont(f);
    p.setPen(QColor(120, 255, 140));
    p.drawText(room, Qt::AlignVCenter | Qt::AlignRight, m_text);
}

namespace {

QColor SectionColorAt(const std::vector<GaugeSection>& sections, double value) {
    // The first section whose end is at or above the value gives the colour; a value past every
    // end takes the last section's colour, and an empty list gives dark green.
    for (const GaugeSection& s : sections)
        if (value <= s.end)
            return s.color;
    return sections.empty() ? QColor(Qt::darkGreen) : sections.back().color;
}

} // namespace

LinearGauge::LinearGauge(double min, double max, std::vector<GaugeSection> sections, Style style,
                         Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), m_min(min), m_max(max), m_sections(std::move(sections)), m_style(style),
      m_orientation(orientation) {
    InstallGaugeAccessibility();
    setSizePolicy(orientation == Qt::Horizontal ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                  orientation == Qt::Horizontal ? QSizePolicy::Fixed : QSizePolicy::Expanding);
}

void LinearGauge::SetValue(double value) {
    if (value != m_value) {
        m_value = value;
        update();
        QAccessibleValueChangeEvent event(this, m_value);
        QAccessible::updateAccessibility(&event);
    }
}

void LinearGauge::SetSectionEnds(double first, double second) {
    // Only a gauge with three or more sections has its first two ends moved, and it repaints only
    // when one of them differs.
    if (m_sections.size() >= 3 && (m_sections[0].end != first || m_sections[1].end != second)) {
        m_sections[0].end = first;
        m_sections[1].end = second;
        update();
    }
}

QSize LinearGauge::sizeHint() const {
    int thick = QFontMetrics(font()).height() + 22;
    return m_orientation == Qt::Horizontal ? QSize(220, thick) : QSize(thick + 14, 160);
}

void LinearGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFontMetrics fm(font());
    const bool horizontal = m_orientation == Qt::Horizontal;
    // Work in a horizontal frame; a vertical gauge is the same drawing turned by 90 degrees.
    double length = horizontal ? width() : height();
    double thick = horizontal ? height() : width();
    // Turns the frame so the gauge's x runs upward from the bottom edge, which puts the minimum at
    // the bottom.
    if (!horizontal) {
        p.translate(0, height());
        p.rotate(-90);
    }
    // A margin of half the maximum's label width plus 3 pixels keeps the end labels inside the
    // widget.
    double margin = fm.horizontalAdvance(QString::number(m_max)) / 2.0 + 3;
    double x0 = margin, x1 = length - margin;
    // An empty or reversed range uses a span of 1 to avoid dividing by zero; xOf maps linearly, so
    // range 0..300 with x0 20 and x1 220 puts 150 at 120.
    double span = m_max > m_min ? m_max - m_min : 1;
    auto xOf = [&](double v) { return x0 + (std::clamp(v, m_min, m_max) - m_min) / span * (x1 - x0); };
    // The bar takes what the labels below it leave, but at least 6 pixels.
    double barTop = 2, barH = std::max(6.0, thick - fm.height() - 10);

    double from = m_min;
    // from only moves forward, so a section ending at or before the previous end draws nothing.
    for (const GaugeSection& s : m_sections) {
        double to = std::min(s.end, m_max);
        if (to > from) {
            // A bar gauge shows its sections faded, as a backdrop for the value bar.
            QColor c = m_style == Style::Bar ? s.color.lighter(160) : s.color;
            if (m_style == Style::Bar)
                c.setAlpha(90);
            p.fillRect(QRectF(xOf(from), barTop, xOf(to) - xOf(from), barH), c);
        }
        from = std::max(from, to);
    }
    if (m_style == Style::Bar) {
        // The value bar fills the middle 60 percent of the height from the left end, coloured by
        // the section the value falls in.
        p.fillRect(QRectF(x0, barTop + barH * 0.2, xOf(m_value) - x0, barH * 0.6), SectionColorAt(m_sections, m_value));
    }
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(x0, barTop, x1 - x0, barH));

    // Ticks and labels: about five labelled steps.
    double raw = span / 5;
    double mag = std::pow(10, std::floor(std::log10(raw)));
    // Picks a round step near a fifth of the span: span 100 gives raw 20, mag 10 and ratio 2, so
    // the step is 20 with labels 0 to 100; span 300 gives ratio 6 and step 50.
    double step = raw / mag < 1.5 ? mag : raw / mag < 3 ? 2 * mag : raw / mag < 7 ? 5 * mag : 10 * mag;
    p.setPen(palette().color(QPalette::WindowText));
    // The 1e-9 slack keeps the last tick when repeated addition falls just short of the maximum.
    for (double v = std::ceil(m_min / step) * step; v <= m_max + 1e-9; v += step) {
        double x = xOf(v);
        p.drawLine(QPointF(x, barTop + barH), QPointF(x, barTop + barH + 4));
        QString label = QString::number(v);
        double w = fm.horizontalAdvance(label);
        if (horizontal) {
            p.drawText(QRectF(x - w / 2 - 2, barTop + barH + 4, w + 4, fm.height()), Qt::AlignCenter, label);
        } else {
            // Upright labels beside a vertical gauge.
            p.save();
            // Turning back by 90 degrees inside the rotated frame makes the labels upright.
            p.translate(x, barTop + barH + 6);
            p.rotate(90);
            p.drawText(QRectF(0, -fm.height() / 2.0, w + 4, fm.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
            p.restore();
        }
    }
    if (m_style == Style::Pointer) {
        double x = xOf(m_value);
        QPainterPath arrow;
        // A downward triangle 10 pixels wide, with its tip at 55 percent of the bar height.
        arrow.moveTo(x, barTop + barH * 0.55);
        arrow.lineTo(x - 5, barTop - 1);
        arrow.lineTo(x + 5, barTop - 1);
        arrow.closeSubpath();
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(20, 20, 160));
        p.drawPath(arrow);
    }
}

DialGauge::DialGauge(double min, double max, double startAngle, double span, std::vector<GaugeSection> sections,
                     QWidget* parent)
    : QWidget(parent), m_min(min), m_max(max), m_start(startAngle), m_span(span), m_sections(std::move(sections)) {
    InstallGaugeAccessibility();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumSize(110, 110);
}

void DialGauge::SetValue(double value) {
    if (value != m_value) {
        m_value = value;
        update();
        QAccessibleValueChangeEvent event(this, m_value);
        QAccessible::updateAccessibility(&event);
    }
}

void DialGauge::SetSectionEnds(double first, double second) {
    if (m_sections.size() >= 3 && (m_sections[0].end != first || m_sections[1].end != second)) {
        m_sections[0].end = first;
        m_sections[1].end = second;
        update();
    }
}

void DialGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The face is the largest centred circle, 2 pixels smaller than the shorter side.
    double side = std::min(width(), height()) - 2;
    QRectF face((width() - side) / 2, (height() - side) / 2, side, side);
    p.setPen(QPen(QColor(80, 80, 80), 1.5));
    p.setBrush(QColor(250, 250, 246));
    p.drawEllipse(face);
    QPointF c = face.center();
    double radius = side / 2;
    double span = m_max > m_min ? m_max - m_min : 1;
    // The arc starts at m_start degrees (counted clockwise from 12 o'clock... in the screen's
    // mathematical sense: 240 = lower left) and runs clockwise over m_span degrees.
    auto angleOf = [&](double v) { return m_start - (std::clamp(v, m_min, m_max) - m_min) / span * m_span; };
    // Section arcs run at 0.8 of the radius in a band 0.12 of the radius thick; ticks cross the
    // band from 0.72 to 0.88, and labels sit at 0.55.
    double ring = radius * 0.12;
    QRectF arcRect(c.x() - radius * 0.8, c.y() - radius * 0.8, radius * 1.6, radius * 1.6);
    double from = m_min;
    for (const GaugeSection& s : m_sections) {
        double to = std::min(s.end, m_max);
        if (to > from) {
            p.setPen(QPen(s.color, ring, Qt::SolidLine, Qt::FlatCap));
            // Angles are degrees counterclockwise from 3 o'clock, and angleOf subtracts, so higher
            // values move clockwise: start 225 with span 270 puts the minimum at lower left, the
            // middle at 90 (top) and the maximum at -45 (lower right). drawArc takes sixteenths of
            // a degree, and the negative sweep draws clockwise.
            double a0 = angleOf(from), a1 = angleOf(to);
            p.drawArc(arcRect, int(a0 * 16), int((a1 - a0) * 16));
        }
        from = std::max(from, to);
    }
    QFont f = font();
    // The label font scales with the dial, at radius/9 points but never below 6.
    f.setPointSizeF(std::max(6.0, radius / 9));
    p.setFont(f);
    QFontMetrics fm(f);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    // About seven steps on a dial: span 300 gives raw about 42.9 and ratio 4.29, so the step is
    // 50.
    double raw = span / 7;
    double mag = std::pow(10, std::floor(std::log10(raw)));
    double step = raw / mag < 1.5 ? mag : raw / mag < 3 ? 2 * mag : raw / mag < 7 ? 5 * mag : 10 * mag;
    for (double v = std::ceil(m_min / step) * step; v <= m_max + 1e-9; v += step) {
        double a = qDegreesToRadians(angleOf(v));
        // The sine is negated because screen y grows downward.
        QPointF dir(std::cos(a), -std::sin(a));
        p.drawLine(c + dir * radius * 0.88, c + dir * radius * 0.72);
        QString label = QString::number(v);
        QPointF at = c + dir * radius * 0.55;
        double w = fm.horizontalAdvance(label);
        p.drawText(QRectF(at.x() - w / 2 - 2, at.y() - fm.height() / 2.0, w + 4, fm.height()), Qt::AlignCenter, label);
    }
    double a = qDegreesToRadians(angleOf(m_value));
    QPointF dir(std::cos(a), -std::sin(a));
    // The needle thickens with the dial, at radius/40 but at least 2 pixels.
    p.setPen(QPen(QColor(180, 20, 20), std::max(2.0, radius / 40), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, c + dir * radius * 0.8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    p.drawEllipse(c, radius * 0.07, radius * 0.07);
}

} // namespace zentrova::console

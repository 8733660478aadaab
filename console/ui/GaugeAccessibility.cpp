/*
 * Gives the custom-painted gauges accessible interfaces through a factory that Qt consults by
 * class name. A value display reads as static text whose value and description are its shown text.
 * A lamp reads as a read-only checkable box that is checked while lit. The two gauge kinds expose
 * the value interface with their minimum, maximum and current value, and the gauges' setters raise
 * the change events that these interfaces answer.
 */
#include "console/ui/GaugeAccessibility.h"

#include "console/ui/Gauges.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace zentrova::console {
namespace {

class DisplayAccessible : public QAccessibleWidget {
public:
    explicit DisplayAccessible(ValueDisplay* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        auto* d = static_cast<ValueDisplay*>(widget());
        if (t == QAccessible::Value)
            return d->Text();
        if (t == QAccessible::Name)
            return d->accessibleName().isEmpty() ? d->Text() : d->accessibleName();
        if (t == QAccessible::Description)
            return d->Text();
        return QAccessibleWidget::text(t);
    }
};

class LampAccessible : public QAccessibleWidget {
public:
    explicit LampAccessible(Lamp* w) : QAccessibleWidget(w, QAccessible::CheckBox) {}
    QString text(QAccessible::Text t) const override {
        auto* l = static_cast<Lamp*>(widget());
        if (t == QAccessible::Name)
            return l->accessibleName().isEmpty() ? l->Caption() : l->accessibleName();
        if (t == QAccessible::Value)
            return l->Lit() ? "вкл" : "выкл";
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // Checked follows the light; read-only because a lamp cannot be toggled.
        s.checkable = true;
        s.checked = static_cast<Lamp*>(widget())->Lit();
        s.readOnly = true;
        return s;
    }
};

template <typename Gauge>
class GaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    GaugeAccessible(Gauge* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    // Qt fetches the value interface through interface_cast; every other kind goes to the base
    // class.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return QString::number(G()->Value());
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return G()->Value(); }
    void setCurrentValue(const QVariant&) override {} // a gauge shows, it is not set
    QVariant maximumValue() const override { return G()->Maximum(); }
    QVariant minimumValue() const override { return G()->Minimum(); }
    // Zero: the value is only shown, so there is no step.
    QVariant minimumStepSize() const override { return 0; }

private:
    Gauge* G() const { return static_cast<Gauge*>(widget()); }
};

// Qt passes installed factories the class names along an object's meta-object chain; returning
// nullptr lets Qt fall back to its own interfaces. The names include the namespace, as moc records
// them.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == "zentrova::console::ValueDisplay")
        return new DisplayAccessible(static_cast<ValueDisplay*>(object));
    if (className == "zentrova::console::Lamp")
        return new LampAccessible(static_cast<Lamp*>(object));
    if (className == "zentrova::console::LinearGauge") {
        auto* g = static_cast<LinearGauge*>(object);
        // IsBar() chooses a progress-bar role over a slider role for a linear gauge.
        return new GaugeAccessible<LinearGauge>(g, g->IsBar() ? QAccessible::ProgressBar : QAccessible::Slider);
    }
    if (className == "zentrova::console::DialGauge")
        return new GaugeAccessible<DialGauge>(static_cast<DialGauge*>(object), QAccessible::Dial);
    return nullptr;
}

} // namespace

void InstallGaugeAccessibility() {
    // Every gauge constructor calls this function; the flag keeps the factory from being installed
    // twice.
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(Factory);
        installed = true;
    }
}

} // namespace zentrova::console

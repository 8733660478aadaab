/*
 * Wraps a QSystemTrayIcon. It sets the hint and the first state picture, and shows the icon only
 * when a tray exists. It remembers the last icon number, so repeated display passes with the same
 * state do not reload the image.
 */
#include "console/ui/Tray.h"

#include "console/ui/StateIcons.h"

#include <QSystemTrayIcon>

namespace zentrova::console {

SystemTray::SystemTray() : m_tray(new QSystemTrayIcon) {
    m_tray->setToolTip("Zentrova");
    // m_icon starts at -1, so this call with 0 always sets an image.
    SetStateIcon(0);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_tray->show();
}

SystemTray::~SystemTray() {
    delete m_tray;
}

void SystemTray::SetStateIcon(int icon) {
    if (icon != m_icon) {
        m_icon = icon;
        m_tray->setIcon(StateIconImage(icon));
    }
}

bool SystemTray::Available() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTray::SetMenu(QMenu* menu) {
    m_tray->setContextMenu(menu);
}

void SystemTray::OnActivated(std::function<void()> restore) {
    // The connection's context is m_tray itself, so it ends when the destructor deletes the icon.
    QObject::connect(m_tray, &QSystemTrayIcon::activated, m_tray, [restore](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::DoubleClick || why == QSystemTrayIcon::Trigger)
            restore();
    });
}

void SystemTray::Balloon(const QString& title, const QString& text) {
    m_tray->showMessage(title, text, QSystemTrayIcon::Information, 5000);
}

} // namespace zentrova::console

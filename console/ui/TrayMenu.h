#pragma once
// The tray's pop-up menu: "Показать ", "Закрыть Zentrova" and the two service items. The menu
// opens at once; the service state is asked on the service worker and enables the items when it
// arrives (a hung systemctl leaves them as they were).
#include <QMenu>

#include <functional>

namespace zentrova::console {

class ServiceWorker;

class TrayMenu : public QMenu {
    Q_OBJECT
public:
    TrayMenu(ServiceWorker& service, std::function<void()> restore, std::function<void()> closeProgram,
             QWidget* parent = nullptr);

    QAction* StartAction() const { return m_start; }
    QAction* StopAction() const { return m_stop; }
    // TrayPopupMenuPopup: asks the service state (also called when the menu is about to show).
    void RefreshServiceItems();

signals:
    void serviceStateShown(bool installed, int state);

private:
    ServiceWorker& m_service;
    QAction *m_start, *m_stop;
};

} // namespace zentrova::console

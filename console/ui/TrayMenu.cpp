/*
 * Builds the tray's pop-up menu. The restore and close items call the given callbacks, and the two
 * service items call Start and Stop on the service worker. Both service items start disabled. Each
 * time the menu is about to show, the state is queried, and the answer enables one of them.
 */
#include "console/ui/TrayMenu.h"

#include "console/core/ServiceWorker.h"

namespace zentrova::console {

TrayMenu::TrayMenu(ServiceWorker& service, std::function<void()> restore, std::function<void()> closeProgram,
                   QWidget* parent)
    : QMenu(parent), m_service(service) {
    setObjectName("trayMenu");
    addAction("Показать ", this, restore)->setObjectName("restoreAction");
    addSeparator();
    addAction("Закрыть Zentrova", this, closeProgram)->setObjectName("closeProgramAction");
    addSeparator();
    m_start = addAction("Запустить службу Harvola", this, [this] { m_service.Start(); });
    m_start->setObjectName("startServiceAction");
    m_stop = addAction("Остановить службу Harvola", this, [this] { m_service.Stop(); });
    m_stop->setObjectName("stopServiceAction");
    m_start->setEnabled(false);
    m_stop->setEnabled(false);
    connect(this, &QMenu::aboutToShow, this, &TrayMenu::RefreshServiceItems);
}

void TrayMenu::RefreshServiceItems() {
    m_service.QueryState(this, [this](ServiceWorker::State state) {
        // Only a service that is installed and known to be stopped or running changes the items.
        // Any other answer leaves them as they were, yet the signal still reports it.
        if (state.Installed && state.Value == kServiceStopped) {
            m_start->setEnabled(true);
            m_stop->setEnabled(false);
        } else if (state.Installed && state.Value == kServiceRunning) {
            m_start->setEnabled(false);
            m_stop->setEnabled(true);
        }
        emit serviceStateShown(state.Installed, state.Value);
    });
}

} // namespace zentrova::console

/*
 * Pure decisions on closing and hiding the window, made from the user's intent and whether a tray
 * exists.
 */
#include "console/core/WindowLifeRules.h"

namespace zentrova::console {

CloseVerdict WindowLifeRules::OnClose(bool mainFormClose, bool trayAvailable) {
    if (mainFormClose || !trayAvailable)
        return CloseVerdict{true, false, false};
    return CloseVerdict{false, true, true};
}

bool WindowLifeRules::HideAfterStart(int startHide, bool trayAvailable) {
    return startHide == 1 && trayAvailable;
}

} // namespace zentrova::console

#pragma once
// When the console's window hides, closes or ends the program. The console normally lives in the
// notification area; a desktop without one must never be left with a hidden window and no way back.
namespace zentrova::console {

struct CloseVerdict {
    bool Accept = false;            // the window closes and the program ends
    bool Hide = false;              // the window goes to the tray
    bool WriteStartHideOne = false; // the next start begins hidden
};

class WindowLifeRules {
public:
    // FormCloseQuery: closing hides to the tray until the user chose to end the program; without a
    // tray closing always ends it.
    static CloseVerdict OnClose(bool mainFormClose, bool trayAvailable);
    // TimerHideFormTimer: hide once after start when StartHide is 1 and there is a tray to come back from.
    static bool HideAfterStart(int startHide, bool trayAvailable);
    // Last window closed ends the program only when no tray keeps it.
    static bool QuitOnLastWindowClosed(bool trayAvailable) { return !trayAvailable; }
    // StartHide is never written into a list file the console refused to read (it would be replaced
    // by one holding that key alone).
    static bool MayWriteStartHide(bool listFileRefused) { return !listFileRefused; }
};

} // namespace zentrova::console

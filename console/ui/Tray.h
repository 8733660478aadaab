#pragma once
// The tray icon behind a small interface: the display pass sets its state picture, start-up shows
// a balloon. Its menu and life cycle come with the tray's own work.
#include <QString>

#include <functional>

class QMenu;

class QSystemTrayIcon;

namespace zentrova::console {

class Tray {
public:
    virtual ~Tray() = default;
    virtual void SetStateIcon(int icon) = 0;
    virtual int StateIcon() const = 0;
    virtual void Balloon(const QString& title, const QString& text) = 0;
    // Whether the desktop has a notification area to come back from; without one the window never hides.
    virtual bool Available() const { return false; }
    // The pop-up menu, and what a double click (or a click, where the desktop sends only that) does.
    virtual void SetMenu(QMenu*) {}
    virtual void OnActivated(std::function<void()>) {}
};

// QSystemTrayIcon with the hint "Zentrova"; shown only where the desktop has a tray.
class SystemTray : public Tray {
public:
    SystemTray();
    ~SystemTray() override;
    void SetStateIcon(int icon) override;
    int StateIcon() const override { return m_icon; }
    void Balloon(const QString& title, const QString& text) override;
    bool Available() const override;
    void SetMenu(QMenu* menu) override;
    void OnActivated(std::function<void()> restore) override;

private:
    QSystemTrayIcon* m_tray;
    int m_icon = -1;
};

} // namespace zentrova::console

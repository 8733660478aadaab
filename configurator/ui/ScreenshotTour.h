#pragma once
// The screenshots mode (tessbar --screenshots DIR): drives the window through the editor with its
// rows, a search in progress and finished, and the SNMP probe, saving a PNG of the screen at each
// step, then leaves as "Отмена" does. Message boxes that a step opens are answered with their
// default button after their picture.
#include "configurator/ui/MainWindow.h"

#include <QObject>
#include <QString>

namespace zentrova::tessbar {

class ScreenshotTour : public QObject {
    Q_OBJECT
public:
    ScreenshotTour(MainWindow& window, QString folder);
    void Start();

private:
    void Shot(const QString& name);
    void AcceptBoxes();

    MainWindow& m_window;
    QString m_folder;
    bool m_runningShot = false;
};

} // namespace zentrova::tessbar

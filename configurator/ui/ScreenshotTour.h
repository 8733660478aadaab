#pragma once
// The screenshots mode (tessbar --screenshots DIR): drives the window through the editor with its
// rows, the connect-string drop-down, a search in progress and finished, and the SNMP probe, saving
// a PNG of the screen at each step, then leaves as "Отмена" does, through the question about the
// rows not saved. Message boxes that a step opens are answered after their picture.
#include "configurator/ui/MainWindow.h"

#include <QMessageBox>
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
    void ShotChoicesThenSearch();
    // Answers the open message boxes with `button`, or their default where they have no such button.
    void AcceptBoxes(QMessageBox::StandardButton button = QMessageBox::Ok);

    MainWindow& m_window;
    QString m_folder;
    bool m_runningShot = false;
};

} // namespace zentrova::tessbar

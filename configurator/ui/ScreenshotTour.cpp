/*
 * Drives the window through a fixed tour with chained single-shot timers, and each step saves one
 * picture. One second after Start, the editor and the connect-string drop-down are shot, a serial
 * search is started, its notice is shot, and a 20 ms poll shoots the log while the search runs.
 * The window's searchFinished signal drives the rest: after the serial search comes a probe of the
 * local SNMP address, then a second probe of the configured UPS. After that second probe, its
 * result is shot and the window is left through the question about unsaved rows.
 */
#include "configurator/ui/ScreenshotTour.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTableView>
#include <QTimer>

#include <cstdio>

namespace zentrova::tessbar {

ScreenshotTour::ScreenshotTour(MainWindow& window, QString folder) : m_window(window), m_folder(std::move(folder)) {
    if (!m_folder.isEmpty())
        QDir().mkpath(m_folder);
}

void ScreenshotTour::Shot(const QString& name) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // grabWindow(0) takes the whole screen, so message boxes and drop-downs outside the window are
    // in the picture; without a primary screen only the window itself is grabbed.
    QPixmap pixmap = screen ? screen->grabWindow(0) : m_window.grab();
    QString path = m_folder + "/" + name;
    std::fprintf(stderr, "tessbar: %s %s\n", pixmap.save(path) ? "saved" : "could not save", qPrintable(path));
    // A grab can hold the window thread for a while, so the clock is restarted to keep that time
    // out of LongestStallMs.
    m_window.ExcludeFromStall();
}

void ScreenshotTour::AcceptBoxes(QMessageBox::StandardButton button) {
    // Only visible message boxes are answered; hidden ones that still exist as top-level widgets
    // are left alone.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            if (QAbstractButton* b = box->button(button))
                b->click();
            else
                box->accept();
        }
}

void ScreenshotTour::Start() {
    // Connected before the first timer starts, so the end of every job the tour starts reaches
    // this handler.
    connect(&m_window, &MainWindow::searchFinished, this, [this](SearchKind kind) {
        if (kind == SearchKind::Serial) {
            std::fprintf(stderr, "tessbar: longest window-thread gap during the search: %lld ms\n",
                         static_cast<long long>(m_window.LongestStallMs()));
            // The 300 ms lets the window finish its own handling of the end of the search before
            // the picture is taken.
            QTimer::singleShot(300, this, [this] {
                Shot("tessbar-search-done.png");
                m_window.SnmpField()->setText("SNMP::127.0.0.1");
                m_window.ConnectSNMPButtonClick();
            });
        } else if (kind == SearchKind::Snmp) {
            QTimer::singleShot(400, this, [this] {
                // The unchanged local address marks the end of the first probe; the second probe's
                // end finds the other address and goes on to the picture and the exit.
                if (m_window.SnmpField()->text() == "SNMP::127.0.0.1") {
                    // The UPS to probe: TESSBAR_SCREENSHOT_SNMP (the script's snmpd peer).
                    m_window.SnmpField()->setText(
                        qEnvironmentVariable("TESSBAR_SCREENSHOT_SNMP", "SNMP:EATON:127.0.0.1"));
                    m_window.ConnectSNMPButtonClick();
                    return;
                }
                Shot("tessbar-snmp-probe.png");
                AcceptBoxes();
                // The rows found are not saved: leaving asks first.
                m_window.CancelAndClose();
                // CancelAndClose opens the question about unsaved rows; 400 ms later it is shot
                // and answered Yes, which closes the window.
                QTimer::singleShot(400, this, [this] {
                    Shot("tessbar-discard.png");
                    AcceptBoxes(QMessageBox::Yes);
                });
            });
        }
    });
    QTimer::singleShot(1000, this, [this] {
        Shot("tessbar-editor.png");
        m_window.ShowConnectChoices();
        QTimer::singleShot(400, this, [this] { ShotChoicesThenSearch(); });
    });
}

void ScreenshotTour::ShotChoicesThenSearch() {
    Shot("tessbar-com-choices.png");
    // The combo exists only while ShowConnectChoices has a cell editor open; if it is missing,
    // nothing needs closing.
    if (auto* combo = m_window.View()->findChild<QComboBox*>("connectCombo")) {
        combo->hidePopup();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier); // leaves the cell unchanged
        QApplication::sendEvent(combo, &escape);
    }
    QTimer::singleShot(200, this, [this] {
        m_window.ReCheckComButtonClick();
        QTimer::singleShot(400, this, [this] {
            Shot("tessbar-search-notice.png");
            AcceptBoxes();
            // The poll is a child of the tour, and m_runningShot makes it shoot once even if a
            // tick comes before stop takes effect.
            auto* poll = new QTimer(this);
            connect(poll, &QTimer::timeout, this, [this, poll] {
                // The log is searched as one joined text, so the progress line counts wherever it
                // stands.
                if (!m_runningShot && m_window.LogLines().join("\n").contains("...Поиск ИБП")) {
                    m_runningShot = true;
                    Shot("tessbar-search-running.png");
                    poll->stop();
                }
            });
            poll->start(20);
        });
    });
}

} // namespace zentrova::tessbar

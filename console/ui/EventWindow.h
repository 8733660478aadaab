#pragma once
// The event window (TFormShowEvent): one row per UPS with a pending power failure, overheating or
// planner event, what its agent will do by default, and the two answers "Отключить" (act now) and
// "Отмена" (cancel). It shows itself when a row arrives, whatever the main window shows, hides
// when the last row goes, and while hidden with rows left its own tray icon flashes; the balloons
// of new events then come from the console's tray (EventAnswers does the agents' part).
#include "console/core/EventRows.h"

#include <QDialog>
#include <QTimer>

#include <string>

class QLabel;
class QPushButton;
class QSystemTrayIcon;
class QTableWidget;

namespace zentrova::console {

// A dialog (not a plain window) so the accessibility bus reports it as one, with its title.
class EventWindow : public QDialog {
    Q_OBJECT
public:
    // windowMemory: the QSettings file whose group "EventForm" keeps the window's place; empty: none.
    explicit EventWindow(std::string windowMemory, QWidget* parent = nullptr);
    ~EventWindow() override;

    // Draws the rows and reacts to what the pass changed: show on a new row, hide when empty,
    // balloons while the tray icon is on.
    void Apply(const EventRows& rows, const EventChanges& changes);
    bool TrayEnabled() const { return m_trayEnabled; }
    QTableWidget* Table() const { return m_table; }
    // MainFormClose: the console is really closing; closing the window then closes it.
    void SetMainFormClose();
    // The answer of a row: 1 act at once ("Отключить"), 2 cancel ("Отмена").
    void Answer(int upsIndex, int answer) { emit answerRequested(upsIndex, answer); }

signals:
    void answerRequested(int upsIndex, int answer);
    // A new event while the window is hidden: a balloon of the console's tray icon.
    void balloonRequested(const QString& title, const QString& text);

public slots:
    // Escape hides the window as closing does; the pending events keep the tray flashing.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void SetTrayEnabled(bool enabled);
    void ShowAndRaise();
    void SaveLayout();
    void FitColumns();
    // The answer of the buttons under the table: for the selected row, so the keyboard and a
    // screen reader reach both answers as real buttons.
    void AnswerSelected(int answer);

    std::string m_windowMemory;
    QTableWidget* m_table;
    QLabel* m_answerStatus;
    QPushButton* m_offButton;
    QPushButton* m_cancelButton;
    QSystemTrayIcon* m_tray = nullptr;
    QTimer m_trayAnimation;
    int m_trayFrame = 0;
    bool m_trayEnabled = false;
    bool m_mainFormClose = false;
    int m_rowCount = 0;
};

} // namespace zentrova::console

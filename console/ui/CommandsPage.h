#pragma once
// The tab "Zentrova": eleven one-shot command buttons and the box "Описание" that explains the
// button under the mouse. The page asks the confirmations and the battery date itself, captures
// the UPS at the click and sends the command on the command lane.
#include <QWidget>

#include <functional>
#include <map>

class QPlainTextEdit;
class QPushButton;

namespace zentrova::console {

class ColumnsBox;
class UserDialogs;
class ViewHost;

class CommandsPage : public QWidget {
    Q_OBJECT
public:
    CommandsPage(ViewHost* host, QWidget* parent = nullptr);
    QPushButton* Button(int code) const;
    QPlainTextEdit* Description() const { return m_description; }
    // What a click on the button of a code does (confirmation and dialog included).
    void Click(int code);
    // Sends a command to the current UPS's agent; a failure is said in the status bar.
    void Send(int code, const QString& sParam);

signals:
    void sendRequested(int code, const QString& sParam);
    // The battery date's pane of the status bar, while and after the date is set.
    void batteryDateShown(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowDescription(int code);

    ViewHost* m_host;
    UserDialogs& m_dialogs;
    QPlainTextEdit* m_description;
    ColumnsBox* m_columns;
    std::map<int, QPushButton*> m_buttons;
};

} // namespace zentrova::console

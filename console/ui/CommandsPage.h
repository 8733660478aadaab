#pragma once
// The tab "Zentrova": eleven one-shot command buttons and the box "Описание" that explains the
// button under the mouse. The page asks the confirmations and the battery date itself and hands
// the command to send to the main window, which captures the UPS and sends it on the command lane.
#include <QWidget>

#include <functional>
#include <map>

class QPlainTextEdit;
class QPushButton;

namespace zentrova::console {

class UserDialogs;

class CommandsPage : public QWidget {
    Q_OBJECT
public:
    // batteryDate: the current UPS's stored battery date, read when the dialog opens.
    CommandsPage(UserDialogs& dialogs, std::function<QString()> batteryDate, QWidget* parent = nullptr);
    QPushButton* Button(int code) const;
    QPlainTextEdit* Description() const { return m_description; }
    // What a click on the button of a code does (confirmation and dialog included).
    void Click(int code);

signals:
    void sendRequested(int code, const QString& sParam);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowDescription(int code);

    UserDialogs& m_dialogs;
    std::function<QString()> m_batteryDate;
    QPlainTextEdit* m_description;
    std::map<int, QPushButton*> m_buttons;
};

} // namespace zentrova::console

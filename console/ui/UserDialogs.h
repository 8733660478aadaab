#pragma once
// Message boxes and questions behind a small interface, so the windows' logic runs in tests
// without anyone to press a button. Both are window-modal but never run an event loop of their
// own: the answer arrives through the callback.
#include <QString>

#include <functional>

class QWidget;

namespace zentrova::console {

class UserDialogs {
public:
    enum class Icon { Information, Question, Warning };
    virtual ~UserDialogs() = default;
    // A question with the icon the situation calls for; plain Confirm unless a dialog shows icons.
    virtual void Ask(QWidget* parent, const QString& caption, const QString& text, Icon icon,
                     std::function<void(bool yes)> answer) {
        (void)icon;
        Confirm(parent, caption, text, std::move(answer));
    }
    // An open-file dialog for an existing file, starting in folder; chosen gets the full name.
    virtual void OpenFile(QWidget* parent, const QString& caption, const QString& folder,
                          std::function<void(const QString& chosen)> chosen);
    virtual void Message(QWidget* parent, const QString& caption, const QString& text) = 0;
    // A message about something that needs the operator's action, with the warning icon.
    virtual void Warn(QWidget* parent, const QString& caption, const QString& text) { Message(parent, caption, text); }
    virtual void Confirm(QWidget* parent, const QString& caption, const QString& text,
                         std::function<void(bool yes)> answer) = 0;
};

// Qt's message boxes; their Yes/No read "Да"/"Нет" with the Russian Qt translation loaded.
class QtUserDialogs : public UserDialogs {
public:
    void Message(QWidget* parent, const QString& caption, const QString& text) override;
    void Warn(QWidget* parent, const QString& caption, const QString& text) override;
    void Confirm(QWidget* parent, const QString& caption, const QString& text,
                 std::function<void(bool yes)> answer) override;
    void Ask(QWidget* parent, const QString& caption, const QString& text, Icon icon,
             std::function<void(bool yes)> answer) override;
};

} // namespace zentrova::console

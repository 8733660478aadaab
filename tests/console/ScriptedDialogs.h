#pragma once
// Dialogs for tests: nothing is shown; messages and questions are recorded and every question gets
// the answer the test chose.
#include "console/ui/UserDialogs.h"

#include <QStringList>

namespace zentrova::test {

class ScriptedDialogs : public console::UserDialogs {
public:
    explicit ScriptedDialogs(bool answer = false) : yes(answer) {}
    void Message(QWidget* parent, const QString& caption, const QString& text) override;
    // Recorded in messages too, and in warnings.
    void Warn(QWidget* parent, const QString& caption, const QString& text) override;
    void Confirm(QWidget* parent, const QString& caption, const QString& text,
                 std::function<void(bool)> answer) override;

    QStringList messages; // "caption|text"
    QStringList warnings; // "caption|text" of the messages with the warning icon
    QStringList questions;
    bool yes;
};

} // namespace zentrova::test

/*
 * Records each dialog instead of showing it, and answers every question at once with yes.
 */
#include "tests/console/ScriptedDialogs.h"

namespace zentrova::test {

void ScriptedDialogs::Message(QWidget*, const QString& caption, const QString& text) {
    messages << caption + "|" + text;
}

void ScriptedDialogs::Warn(QWidget* parent, const QString& caption, const QString& text) {
    // Going through Message puts every warning into messages too, so a check that messages is
    // empty also catches warnings.
    Message(parent, caption, text);
    warnings << caption + "|" + text;
}

void ScriptedDialogs::Confirm(QWidget*, const QString&, const QString& text, std::function<void(bool)> answer) {
    questions << text;
    answer(yes);
}

} // namespace zentrova::test

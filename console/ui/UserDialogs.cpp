/*
 * Builds Qt dialogs on the heap and opens them window-modal with open(), which returns at once.
 * WA_DeleteOnClose frees each dialog when it closes. Answers come only through the callbacks,
 * never as a return value.
 */
#include "console/ui/UserDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace zentrova::console {

void UserDialogs::OpenFile(QWidget* parent, const QString& caption, const QString& folder,
                           std::function<void(const QString& chosen)> chosen) {
    auto* dialog = new QFileDialog(parent, caption, folder);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // fileSelected is emitted only when a file is accepted, so a cancelled dialog never calls
    // chosen. The dialog is the connection's context, so the connection dies with it.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [chosen = std::move(chosen)](const QString& file) { chosen(file); });
    dialog->open();
}

void QtUserDialogs::Message(QWidget* parent, const QString& caption, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void QtUserDialogs::Warn(QWidget* parent, const QString& caption, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, caption, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void QtUserDialogs::Confirm(QWidget* parent, const QString& caption, const QString& text,
                            std::function<void(bool yes)> answer) {
    Ask(parent, caption, text, Icon::Question, std::move(answer));
}

void QtUserDialogs::Ask(QWidget* parent, const QString& caption, const QString& text, Icon icon,
                        std::function<void(bool yes)> answer) {
    // Maps the interface's icon onto Qt's; any value other than Warning or Information shows the
    // question icon.
    QMessageBox::Icon shown = icon == Icon::Warning       ? QMessageBox::Warning
                              : icon == Icon::Information ? QMessageBox::Information
                                                          : QMessageBox::Question;
    auto* box = new QMessageBox(shown, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    // No is the default button, so pressing Enter alone never answers yes.
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, answer = std::move(answer)](int) {
        // Only a click on Yes gives true; any other way of closing the box answers no.
        answer(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    box->open();
}

} // namespace zentrova::console

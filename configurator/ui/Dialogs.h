/*
 * Declares the message-box interface and its Qt implementation. Every box is created on the heap,
 * deletes itself when closed and is opened with open(), so the call returns at once. The caller's
 * callback runs later from the finished signal. Ask and Confirm differ only in their default
 * button. Inform passes no answer, and Error has no callback at all.
 */
#pragma once
// Message boxes behind an interface: the window never runs a nested event loop for them (the
// boxes are window-modal and answer through a callback), and tests answer at once.
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <functional>

namespace zentrova::tessbar {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // `then` may be empty; the Qt implementation checks for that before calling it.
    virtual void Inform(const QString& caption, const QString& text, std::function<void()> then) = 0;
    virtual void Ask(const QString& caption, const QString& text, std::function<void(bool yes)> then) = 0;
    virtual void Error(const QString& caption, const QString& text) = 0;
    // A Yes/No question before something is lost: "No" is the default button.
    virtual void Confirm(const QString& caption, const QString& text, std::function<void(bool yes)> then) {
        Ask(caption, text, std::move(then));
    }
};

class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : m_parent(parent) {}
    void SetParent(QWidget* parent) { m_parent = parent; }
    void Inform(const QString& caption, const QString& text, std::function<void()> then) override {
        auto* box = Box(QMessageBox::Information, caption, text, QMessageBox::Ok);
        // The box is the connection's context, so the connection ends when the box deletes itself
        // after closing.
        QObject::connect(box, &QMessageBox::finished, box, [then](int) {
            if (then)
                then();
        });
        box->open();
    }
    void Ask(const QString& caption, const QString& text, std::function<void(bool)> then) override {
        Question(caption, text, QMessageBox::Yes, std::move(then));
    }
    void Confirm(const QString& caption, const QString& text, std::function<void(bool)> then) override {
        Question(caption, text, QMessageBox::No, std::move(then));
    }
    void Error(const QString& caption, const QString& text) override {
        Box(QMessageBox::Critical, caption, text, QMessageBox::Ok)->open();
    }

private:
    void Question(const QString& caption, const QString& text, QMessageBox::StandardButton byDefault,
                  std::function<void(bool)> then) {
        auto* box = Box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(byDefault);
        QObject::connect(box, &QMessageBox::finished, box,
                         [box, then](int) { then(box->clickedButton() == box->button(QMessageBox::Yes)); });
        box->open();
    }
    QMessageBox* Box(QMessageBox::Icon icon, const QString& caption, const QString& text,
                     QMessageBox::StandardButtons buttons) {
        auto* box = new QMessageBox(icon, caption, text, buttons, m_parent);
        // Closing deletes the box, which is why no caller ever keeps or frees it.
        box->setAttribute(Qt::WA_DeleteOnClose);
        return box;
    }
    QWidget* m_parent;
};

} // namespace zentrova::tessbar

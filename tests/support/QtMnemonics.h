#pragma once
// The keyboard mnemonics (Alt + the underlined letter) a person can press in a window as it shows
// now: buttons and tool buttons, labels with a buddy, group boxes, tabs and the menu bar, each
// counted only while visible in that window. A hidden tab page's buttons do not count, since Qt
// does not fire them.
#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QStringList>
#include <QTabBar>
#include <QWidget>

#include <map>

namespace zentrova::test {

// The letter after a single "&" ("&&" is a literal ampersand), lower case; null when none.
inline QChar MnemonicOf(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

// Every mnemonic of the window with the texts that carry it.
inline std::map<QChar, QStringList> VisibleMnemonics(QWidget* window) {
    std::map<QChar, QStringList> out;
    auto add = [&](const QString& text) {
        if (QChar m = MnemonicOf(text); !m.isNull())
            out[m] << text;
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisibleTo(window))
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            add(button->text());
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->buddy())
                add(label->text());
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            add(box->title());
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                add(tabs->tabText(i));
        } else if (auto* menus = qobject_cast<QMenuBar*>(w)) {
            for (QAction* a : menus->actions())
                if (a->isVisible())
                    add(a->text());
        }
    }
    return out;
}

// The mnemonics carried by more than one text, as "п: &Применить | &Параметры ИБП" lines.
inline QStringList DuplicateMnemonics(QWidget* window) {
    QStringList out;
    for (const auto& [letter, texts] : VisibleMnemonics(window))
        if (texts.size() > 1)
            out << QString(letter) + ": " + texts.join(" | ");
    return out;
}

} // namespace zentrova::test

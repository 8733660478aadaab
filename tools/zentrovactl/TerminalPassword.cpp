/*
 * Reads passwords from stdin and turns them into the forms the agent or the NUT users file keeps.
 * AskTypedPassword is the only terminal reader. It saves the terminal settings in a file-level
 * global, turns echo off and installs SIGINT and SIGTERM handlers that restore the terminal from
 * that global. The other functions hash its result at once and wipe the typed text. The two that
 * read a new password ask twice on a terminal and write to stderr why they return nothing.
 */
#include "tools/zentrovactl/TerminalPassword.h"

#include "shared/AcPassHash.h"
#include "shared/NutUsersFile.h"

#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace zentrova::ctl {
namespace {

termios g_savedTerminal;
// It is set before echo goes off and cleared only after the settings are restored, so a signal
// anywhere in that window still restores the terminal.
volatile sig_atomic_t g_echoOff = 0;

// An interrupt while the echo is off must not leave the user's shell typing blind.
void RestoreAndDie(int sig) {
    if (g_echoOff)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    // Going back to the default action and raising again ends the process by the same signal, so
    // the parent sees an interrupt rather than a normal exit.
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

std::optional<std::string> AskTypedPassword(const std::string& prompt) {
    std::cerr << prompt << std::flush;
    // Echo handling happens only when stdin is a terminal whose settings can be read; a pipe is
    // read as is, so scripts can feed the password.
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_savedTerminal) == 0;
    struct sigaction restore {
    }, oldInt{}, oldTerm{};
    if (terminal) {
        restore.sa_handler = RestoreAndDie;
        sigaction(SIGINT, &restore, &oldInt);
        sigaction(SIGTERM, &restore, &oldTerm);
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the newline, so the next output starts on a fresh line even though
        // the typed characters stay hidden.
        quiet.c_lflag |= ECHONL;
        g_echoOff = 1;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string typed;
    bool got = static_cast<bool>(std::getline(std::cin, typed));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        g_echoOff = 0;
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
    }
    if (!got)
        return std::nullopt;
    if (!typed.empty() && typed.back() == '\r')
        typed.pop_back();
    return typed;
}

std::optional<std::string> AskStoredPassword(const std::string& prompt) {
    auto typed = AskTypedPassword(prompt);
    if (!typed)
        return std::nullopt;
    std::string stored = AcPassHash(*typed);
    explicit_bzero(typed->data(), typed->size());
    return stored;
}

std::optional<std::string> ReadNewStoredPassword() {
    std::optional<std::string> stored;
    if (isatty(STDIN_FILENO)) {
        stored = AskStoredPassword("Новый пароль: ");
        if (stored) {
            auto again = AskStoredPassword("Повторите пароль: ");
            if (again && *again != *stored) {
                std::cerr << "zentrovactl: пароли не совпадают; ничего не записано.\n";
                return std::nullopt;
            }
            // When input closes at the second prompt, the first entry is dropped, and the check
            // below reports the password as unread.
            if (!again)
                stored.reset();
        }
    } else {
        std::string typed;
        if (std::getline(std::cin, typed)) {
            if (!typed.empty() && typed.back() == '\r')
                typed.pop_back();
            stored = AcPassHash(typed);
            explicit_bzero(typed.data(), typed.size());
        }
    }
    if (!stored) {
        std::cerr << "zentrovactl: пароль не прочитан: стандартный вход закрыт или пуст; ничего не записано.\n";
        return std::nullopt;
    }
    // The empty password is recognised by its stored form, because the plain text has already been
    // wiped on both paths.
    if (*stored == AcPassHash("")) {
        std::cerr << "zentrovactl: пустой пароль не защищает агента; ничего не записано.\n";
        return std::nullopt;
    }
    return stored;
}

std::optional<std::string> ReadNewNutPasswordHash() {
    std::optional<std::string> typed = AskTypedPassword(isatty(STDIN_FILENO) ? "Пароль пользователя NUT: " : "");
    if (typed && isatty(STDIN_FILENO)) {
        auto again = AskTypedPassword("Повторите пароль: ");
        // The comparison is on plain text because the yescrypt hash is computed only once, below;
        // both copies are wiped whether they match or not.
        const bool same = again && *again == *typed;
        if (again)
            explicit_bzero(again->data(), again->size());
        if (!same) {
            explicit_bzero(typed->data(), typed->size());
            std::cerr << "zentrovactl: пароли не совпадают; ничего не записано.\n";
            return std::nullopt;
        }
    }
    if (!typed || typed->empty()) {
        std::cerr << "zentrovactl: пароль не прочитан или пуст; ничего не записано.\n";
        return std::nullopt;
    }
    std::string hash = HashNutPassword(*typed);
    explicit_bzero(typed->data(), typed->size());
    if (hash.empty()) {
        std::cerr << "zentrovactl: libcrypt не смогла вычислить хеш yescrypt; ничего не записано.\n";
        return std::nullopt;
    }
    return hash;
}

} // namespace zentrova::ctl

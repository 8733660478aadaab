#pragma once
// Asking a person for the agent's password on the terminal.
#include <optional>
#include <string>

namespace zentrova::ctl {

// Prompts on stderr and reads one line from stdin with echo off when stdin is a terminal. Gives
// the stored form at once; the typed text is wiped and never leaves this function. Nothing at the
// end of input.
std::optional<std::string> AskStoredPassword(const std::string& prompt);

// The stored form of a new password: typed twice without echo on a terminal, or one line of stdin
// for scripts. Nothing, with the reason said on stderr, for a closed or empty input, two different
// entries or an empty password.
std::optional<std::string> ReadNewStoredPassword();

// The crypt(3) hash (yescrypt) of a new NUT user's password: typed twice without echo on a
// terminal, or one line of stdin for scripts. The typed text never leaves this function. Nothing,
// with the reason said on stderr, for a closed or empty input or two different entries.
std::optional<std::string> ReadNewNutPasswordHash();

} // namespace zentrova::ctl

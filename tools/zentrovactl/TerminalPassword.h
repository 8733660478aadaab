#pragma once
// Asking a person for the agent's password on the terminal.
#include <optional>
#include <string>

namespace zentrova::ctl {

// Prompts on stderr and reads one line from stdin with echo off when stdin is a terminal. Gives
// the stored form at once; the typed text is wiped and never leaves this function. Nothing at the
// end of input.
std::optional<std::string> AskStoredPassword(const std::string& prompt);

} // namespace zentrova::ctl

#pragma once

#include <QString>
#include <optional>

// What the user types: passwords and answers come from standard input, so
// that a script can pipe them in and a person types them at the terminal.
namespace TerminalInput {

// One line without its line end; nothing at the end of the input.
std::optional<QString> readLine();
// Asks on the terminal with echo off, so the password stays off the screen;
// nothing when standard input is no terminal or ends.
std::optional<QString> askHidden(const QString &prompt);

} // namespace TerminalInput

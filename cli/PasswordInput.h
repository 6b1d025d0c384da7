#pragma once

#include <string>

// The account's password as the user gives it to quorrel-cli: typed at the
// terminal with the echo off (and the echo back on however the reading
// ends, Ctrl+C included), or the first line of standard input when that is
// not a terminal (a pipe, a file, a secret manager). Never an argument,
// which any user's `ps` would show. Main thread; POSIX termios.
namespace PasswordInput {

// False, with the reason in `problem`, when nothing could be read. The line
// end is not part of the password.
bool Read(const std::string& prompt, std::string& password, std::string& problem);

}  // namespace PasswordInput

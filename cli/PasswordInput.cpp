#include "cli/PasswordInput.h"

#include "site/WipedString.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace {

termios saved;
volatile sig_atomic_t echoOff = 0;

// A signal while the echo is off: the terminal as it was, then the
// signal's own end.
void Restore(int signal) {
  if (echoOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Byte by byte, so that nothing after the line is taken from a pipe that
// carries more.
bool ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    char c = 0;
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0 || c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

namespace PasswordInput {

bool Read(const std::string& prompt, std::string& password, std::string& problem) {
  if (!::isatty(STDIN_FILENO)) {
    if (!ReadLine(password)) {
      problem = std::string("Can't read the password from standard input: ") + std::strerror(errno);
      return false;
    }
    return true;
  }
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    problem = std::string("Can't use the terminal: ") + std::strerror(errno);
    return false;
  }
  struct sigaction restore{};
  restore.sa_handler = Restore;
  struct sigaction before[3];
  const int signals[3] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &restore, &before[i]);
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  // Quiet before the prompt: what is typed once it shows is never echoed.
  echoOff = 1;
  const bool quietened = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  const bool read = quietened && ReadLine(password);
  const int error = errno;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  echoOff = 0;
  for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &before[i], nullptr);
  if (!read) {
    Wipe(password);
    problem = std::string(quietened ? "Can't read the password: " : "Can't turn the terminal's echo off: ") +
              std::strerror(error);
    return false;
  }
  return true;
}

}  // namespace PasswordInput

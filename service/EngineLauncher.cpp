// POSIX: fork twice, setsid, close_range, a pipe that tells the engine's end.
#include "service/EngineLauncher.h"

#include "service/EngineConnection.h"
#include "store/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kEngine = "quorrel-engine";

// The engine's last words, which say why it would not run.
std::string LastLine(const std::string& path) {
  std::ifstream log(path);
  std::string line, last;
  while (std::getline(log, line)) {
    if (!line.empty()) last = line;
  }
  return last;
}

bool Answers(const std::string& socketPath) {
  EngineConnection probe;
  std::string problem;
  return probe.OpenLocal(socketPath, problem) && probe.Hello("quorrel", problem);
}

}  // namespace

bool EngineLauncher::Launch(const std::string& programFolder, const std::string& socketPath,
                            const std::string& logPath, std::chrono::milliseconds patience, std::string& problem) {
  std::string program = programFolder + kEngine;
  if (programFolder.empty() || ::access(program.c_str(), X_OK) != 0) program = kEngine;  // installed elsewhere: PATH finds it
  int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (logFd < 0) logFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const FileDescriptor log(logFd);
  // Held open by the engine for its life: its end, or a failed exec (which
  // writes errno first), is an end of file here.
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) {
    problem = std::string("Can't start quorrel-engine: ") + std::strerror(errno);
    return false;
  }
  FileDescriptor statusRead(status[0]);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    const int nothing = ::open("/dev/null", O_RDONLY);
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(log.get(), STDOUT_FILENO);
    ::dup2(log.get(), STDERR_FILENO);
    ::dup2(status[1], 3);
    ::fcntl(3, F_SETFD, 0);  // kept across the exec
    ::close_range(4, ~0U, 0);
    char* arguments[] = {program.data(), nullptr};
    ::execvp(arguments[0], arguments);
    const int error = errno;
    [[maybe_unused]] const ssize_t told = ::write(3, &error, sizeof error);
    ::_exit(127);
  }
  ::close(status[1]);
  if (child < 0) {
    problem = std::string("Can't start quorrel-engine: ") + std::strerror(errno);
    return false;
  }
  ::waitpid(child, nullptr, 0);

  const auto end = std::chrono::steady_clock::now() + patience;
  bool ended = false;
  while (std::chrono::steady_clock::now() < end) {
    if (Answers(socketPath)) return true;
    if (ended) break;  // one more look: it may have answered and gone
    pollfd readable{statusRead.get(), POLLIN, 0};
    if (::poll(&readable, 1, 100) != 1) continue;
    int error = 0;
    const ssize_t got = ::read(statusRead.get(), &error, sizeof error);
    if (got < 0 && errno == EINTR) continue;
    if (got == static_cast<ssize_t>(sizeof error)) {
      problem = "Can't start " + program + ": " + std::strerror(error);
      return false;
    }
    ended = true;
  }
  const std::string last = LastLine(logPath);
  problem = ended ? "quorrel-engine ended at once" + (last.empty() ? std::string(".") : ": " + last)
                  : "quorrel-engine did not answer within " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(patience).count()) + " s.";
  return false;
}

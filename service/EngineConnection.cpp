// POSIX: a Unix-domain socket, or pipes to an ssh child.
#include "service/EngineConnection.h"

#include "service/Bridge.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using nlohmann::json;

namespace {
// How long ssh may take to end once its pipes are closed: the remote
// bridge sees the end of its input and ends, and ssh with it.
constexpr auto kSshEnding = std::chrono::seconds(2);
}  // namespace

// The client's side of the engine link: Open picks a local socket, one descriptor used both ways,
// or an ssh child joined by pipes that runs the remote bridge. Hello takes and checks the engine's
// greeting and answers with the client's own before any command. Send writes whole lines. Receive
// builds lines in reader_, polling in 100 ms slices when it may be given up or when ssh's standard
// error is kept, so KeepErrors drains that pipe between slices. Call tags a command and hands
// anything that comes before its reply to a callback. The destructor closes the pipes before
// waiting for ssh.
EngineConnection::~EngineConnection() {
  // Locally out_ is in_, so the shared socket is closed once, through in_.
  if (out_ >= 0 && out_ != in_) ::close(out_);
  if (in_ >= 0) ::close(in_);
  // One still logging in would keep its pipes' end unnoticed.
  if (ssh_ > 0 && !SshEnded(kSshEnding)) {
    ::kill(ssh_, SIGTERM);
    ::waitpid(ssh_, nullptr, 0);
  }
  // Closed only after ssh is waited for, because SshEnded still drains it while waiting.
  if (errors_ >= 0) ::close(errors_);
}

bool EngineConnection::OpenLocal(const std::string& socketPath, std::string& problem) {
  // -1 on failure leaves both ends unset, and the false return follows from it.
  in_ = out_ = ConnectToEngine(socketPath, problem);
  return in_ >= 0;
}

bool EngineConnection::Open(const EngineAddress& address, std::string& problem, bool keepErrors) {
  return address.Remote() ? OpenSsh(address.sshTarget, problem, keepErrors) : OpenLocal(address.socketPath, problem);
}

std::optional<int> EngineConnection::SshEnded(std::chrono::milliseconds patience) {
  // A local socket has ssh_ -1 and gets nullopt; once an exit code is known it is given again
  // without waiting.
  if (ssh_ <= 0 || sshExit_) return sshExit_;
  const auto end = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Drained on each round: an ssh blocked writing to a full error pipe would never end.
    KeepErrors();
    int status = 0;
    const pid_t ended = ::waitpid(ssh_, &status, WNOHANG);
    // A waitpid failure other than EINTR ends the wait as well, with status still 0, so the code
    // becomes 128.
    if (ended == ssh_ || (ended < 0 && errno != EINTR)) {
      // Worked values: an exit with 255 gives 255; ssh killed by SIGTERM (15) gives 128 + 15 =
      // 143.
      sshExit_ = ended == ssh_ && WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      KeepErrors();
      return sshExit_;
    }
    // A patience of zero makes a single check.
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    ::usleep(10'000);
  }
}

void EngineConnection::KeepErrors() {
  if (errors_ < 0) return;
  char bytes[4096];
  bool more = false;
  // The pipe is non-blocking, so read returns -1 once it is empty, instead of waiting for more.
  for (ssize_t got; (got = ::read(errors_, bytes, sizeof bytes)) > 0;) {
    more = true;
    sshErrors_.append(bytes, static_cast<std::size_t>(got));
    // Only the last lines matter; a chatty remote must not grow this.
    if (sshErrors_.size() > 8192) sshErrors_.erase(0, sshErrors_.size() - 4096);
  }
  // Nothing new: the last line already found stands.
  if (!more) return;
  std::string text = sshErrors_;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const std::size_t start = text.find_last_of('\n');
  // Trailing line ends are stripped first, so "refused\nDenied\n" gives "Denied".
  sshLastError_ = start == std::string::npos ? text : text.substr(start + 1);
}

bool EngineConnection::OpenSsh(const std::string& target, std::string& problem, bool keepErrors) {
  std::vector<std::string> command;
  const char* ssh = std::getenv("QUORREL_SSH");
  // Unset or empty gives plain "ssh"; the variable is split at blanks only, with no quoting.
  std::istringstream words(ssh != nullptr && ssh[0] != '\0' ? ssh : "ssh");
  for (std::string word; words >> word;) command.push_back(word);
  // A target that looks like an option would be taken for one.
  if (target.empty() || target[0] == '-') {
    problem = "Not a host to connect to: \"" + target + "\".";
    return false;
  }
  // A silent peer (a network gone, a host asleep) is noticed within a
  // minute, as a closed connection, instead of never.
  command.insert(command.end(), {"-T", "-o", "BatchMode=yes", "-o", "ConnectTimeout=20", "-o", "ServerAliveInterval=15",
                                 "-o", "ServerAliveCountMax=3", "--", target, "quorrel-engine", "--bridge"});
  // Close-on-exec: the child's dup2 copies on 0, 1 and 2 lose the flag and survive execvp, while
  // every original closes. Only ssh then holds the far ends, and it sees the end of its input when
  // the parent closes toEngine[1].
  int toEngine[2], fromEngine[2];
  if (::pipe2(toEngine, O_CLOEXEC) != 0) {
    problem = std::string("Can't make a pipe: ") + std::strerror(errno);
    return false;
  }
  if (::pipe2(fromEngine, O_CLOEXEC) != 0) {
    problem = std::string("Can't make a pipe: ") + std::strerror(errno);
    ::close(toEngine[0]);
    ::close(toEngine[1]);
    return false;
  }
  // Pointers into command's strings, which stay where they are because command is not changed
  // again.
  std::vector<char*> arguments;
  for (std::string& word : command) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  // Left at -1 when errors are not kept, so ssh writes on this program's standard error.
  int errors[2] = {-1, -1};
  if (keepErrors && ::pipe2(errors, O_CLOEXEC) != 0) {
    problem = std::string("Can't make a pipe: ") + std::strerror(errno);
    for (const int fd : {toEngine[0], toEngine[1], fromEngine[0], fromEngine[1]}) ::close(fd);
    return false;
  }
  ssh_ = ::fork();
  if (ssh_ == 0) {
    ::dup2(toEngine[0], STDIN_FILENO);
    ::dup2(fromEngine[1], STDOUT_FILENO);
    if (errors[1] >= 0) ::dup2(errors[1], STDERR_FILENO);
    ::execvp(arguments[0], arguments.data());
    // Reached only when execvp fails; the message goes to the error pipe when kept, so
    // SshLastError shows it, and 127 becomes the exit code.
    const char* why = "ssh: can't be started\n";
    if (::write(STDERR_FILENO, why, std::strlen(why)) < 0) {
    }
    ::_exit(127);
  }
  ::close(toEngine[0]);
  ::close(fromEngine[1]);
  // Set before ssh_ is checked, so a failed fork also closes this end below.
  if (errors[1] >= 0) {
    ::close(errors[1]);
    errors_ = errors[0];
    ::fcntl(errors_, F_SETFL, O_NONBLOCK);
  }
  // ssh_ stays -1 after a failed fork, so the destructor neither waits nor kills.
  if (ssh_ < 0) {
    problem = std::string("Can't start ssh: ") + std::strerror(errno);
    ::close(toEngine[1]);
    ::close(fromEngine[0]);
    if (errors_ >= 0) ::close(errors_);
    errors_ = -1;
    return false;
  }
  // Writes go to ssh's standard input; reads come from its standard output.
  out_ = toEngine[1];
  in_ = fromEngine[0];
  return true;
}

bool EngineConnection::Hello(const std::string& client, std::string& problem, std::optional<std::uint64_t> since,
                             const std::string& run) {
  // ssh may take its time to log in; a local engine answers at once.
  auto hello = Receive(ssh_ > 0 ? 30'000 : 5'000, problem);
  if (!hello) {
    // Receive may already have said why (no answer in time, a closed connection); otherwise a
    // reason is given here.
    if (problem.empty()) problem = "The engine did not say hello.";
    return false;
  }
  // Whatever listens on the socket may send fields of other kinds than the
  // protocol's, which the JSON library throws on.
  try {
    // A missing "type" reads as "", so only an explicit refusal takes this branch.
    if (hello->value("type", "") == "refused") {
      problem = "The engine refused this client: " + hello->value("error", std::string("no reason given"));
      return false;
    }
    problem = Protocol::HelloProblem(*hello, "engine");
  } catch (const json::exception&) {
    problem = "The engine sent a message this client does not understand.";
  }
  if (!problem.empty()) return false;
  engineHello_ = *hello;
  json mine = Protocol::ClientHello(client, since, notifications_);
  // `run` goes only with `since`: without a point to resume from, the full state is asked for.
  if (since) mine["run"] = run;
  if (!Send(mine)) {
    problem = "The engine closed the connection.";
    return false;
  }
  return true;
}

bool EngineConnection::Send(const json& message) {
  const std::string line = Protocol::Line(message);
  // Loops over short writes; an EINTR is tried again, and zero or an error means the peer is gone.
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t sent = ::write(out_, line.data() + done, line.size() - done);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

std::optional<json> EngineConnection::Receive(int timeoutMs, std::string& problem) {
  std::string line;
  for (;;) {
    // Lines already buffered come first: one read may bring several.
    switch (reader_.Next(line)) {
      case Protocol::LineReader::Result::kLine: {
        auto message = Protocol::Parse(line);
        if (!message) problem = "The engine sent something that is not a JSON object.";
        return message;
      }
      case Protocol::LineReader::Result::kTooLong:
        problem = "The engine sent a line longer than this client takes.";
        return std::nullopt;
      case Protocol::LineReader::Result::kNeedMore: break;
    }
    // In slices while it may be given up, or while ssh's errors are kept
    // (a full pipe would hold ssh).
    const bool sliced = giveUp_ != nullptr || errors_ >= 0;
    // Worked case: 30000 ms sliced gives 100 ms polls, taking 100 off after each silent one until
    // 100 remains; that slice equals the timeout, and silence then ends it. With -1 the count
    // never drops, so it waits without end.
    const int slice = sliced && (timeoutMs < 0 || timeoutMs > 100) ? 100 : timeoutMs;
    pollfd readable{in_, POLLIN, 0};
    const int ready = ::poll(&readable, 1, slice);
    if (ready < 0 && errno == EINTR) continue;
    KeepErrors();
    if (giveUp_ != nullptr && *giveUp_) {
      problem = "Given up.";
      return std::nullopt;
    }
    // A silent slice that is not the last: the time left shrinks and the wait goes on.
    if (ready == 0 && slice != timeoutMs) {
      if (timeoutMs > 0) timeoutMs -= slice;
      continue;
    }
    if (ready == 0) {
      problem = "The engine did not answer in time.";
      return std::nullopt;
    }
    char bytes[64 * 1024];
    const ssize_t got = ::read(in_, bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    // Zero is the end of file: the engine or ssh closed its side.
    if (got <= 0) {
      problem = "The engine closed the connection.";
      return std::nullopt;
    }
    // A partial line stays in reader_ until the rest arrives.
    reader_.Add(bytes, static_cast<std::size_t>(got));
  }
}

std::optional<json> EngineConnection::Call(json command, std::string& problem,
                                           const std::function<void(const json&)>& onEvent) {
  command["type"] = "command";
  // One tag per call, starting at 1, to tell its reply from others.
  command["tag"] = ++tag_;
  if (!Send(command)) {
    problem = "The engine closed the connection.";
    return std::nullopt;
  }
  for (;;) {
    auto message = Receive(30'000, problem);
    if (!message) return std::nullopt;
    // A reply with another tag goes to onEvent like an event; without onEvent such messages are
    // dropped.
    if (message->value("type", "") == "reply" && message->value("tag", 0) == tag_) return message;
    // Each Receive gets a fresh 30 s, so steady events keep Call waiting longer than that.
    if (onEvent) onEvent(*message);
  }
}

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

EngineConnection::~EngineConnection() {
  if (out_ >= 0 && out_ != in_) ::close(out_);
  if (in_ >= 0) ::close(in_);
  if (ssh_ > 0) ::waitpid(ssh_, nullptr, 0);
}

bool EngineConnection::OpenLocal(const std::string& socketPath, std::string& problem) {
  in_ = out_ = ConnectToEngine(socketPath, problem);
  return in_ >= 0;
}

bool EngineConnection::OpenSsh(const std::string& target, std::string& problem) {
  std::vector<std::string> command;
  const char* ssh = std::getenv("QUORREL_SSH");
  std::istringstream words(ssh != nullptr && ssh[0] != '\0' ? ssh : "ssh");
  for (std::string word; words >> word;) command.push_back(word);
  // A target that looks like an option would be taken for one.
  if (target.empty() || target[0] == '-') {
    problem = "Not a host to connect to: \"" + target + "\".";
    return false;
  }
  command.insert(command.end(), {"-T", "-o", "BatchMode=yes", "--", target, "quorrel-engine", "--bridge"});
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
  std::vector<char*> arguments;
  for (std::string& word : command) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  ssh_ = ::fork();
  if (ssh_ == 0) {
    ::dup2(toEngine[0], STDIN_FILENO);
    ::dup2(fromEngine[1], STDOUT_FILENO);
    ::execvp(arguments[0], arguments.data());
    ::_exit(127);
  }
  ::close(toEngine[0]);
  ::close(fromEngine[1]);
  if (ssh_ < 0) {
    problem = std::string("Can't start ssh: ") + std::strerror(errno);
    ::close(toEngine[1]);
    ::close(fromEngine[0]);
    return false;
  }
  out_ = toEngine[1];
  in_ = fromEngine[0];
  return true;
}

bool EngineConnection::Hello(const std::string& client, std::string& problem, std::optional<std::uint64_t> since,
                             const std::string& run) {
  // ssh may take its time to log in; a local engine answers at once.
  auto hello = Receive(ssh_ > 0 ? 30'000 : 5'000, problem);
  if (!hello) {
    if (problem.empty()) problem = "The engine did not say hello.";
    return false;
  }
  // Whatever listens on the socket may send fields of other kinds than the
  // protocol's, which the JSON library throws on.
  try {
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
  if (since) mine["run"] = run;
  if (!Send(mine)) {
    problem = "The engine closed the connection.";
    return false;
  }
  return true;
}

bool EngineConnection::Send(const json& message) {
  const std::string line = Protocol::Line(message);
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
    pollfd readable{in_, POLLIN, 0};
    const int ready = ::poll(&readable, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      problem = "The engine did not answer in time.";
      return std::nullopt;
    }
    char bytes[64 * 1024];
    const ssize_t got = ::read(in_, bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      problem = "The engine closed the connection.";
      return std::nullopt;
    }
    reader_.Add(bytes, static_cast<std::size_t>(got));
  }
}

std::optional<json> EngineConnection::Call(json command, std::string& problem,
                                           const std::function<void(const json&)>& onEvent) {
  command["type"] = "command";
  command["tag"] = ++tag_;
  if (!Send(command)) {
    problem = "The engine closed the connection.";
    return std::nullopt;
  }
  for (;;) {
    auto message = Receive(30'000, problem);
    if (!message) return std::nullopt;
    if (message->value("type", "") == "reply" && message->value("tag", 0) == tag_) return message;
    if (onEvent) onEvent(*message);
  }
}

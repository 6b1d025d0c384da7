#pragma once

#include "service/Protocol.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

// Where a client finds an engine: the local socket of a bid list, or
// [user@]host, whose engine is reached through ssh.
struct EngineAddress {
  std::string socketPath;
  std::string sshTarget;
  static EngineAddress Local(std::string socketPath) { return {std::move(socketPath), {}}; }
  static EngineAddress Ssh(std::string target) { return {{}, std::move(target)}; }
  bool Remote() const { return !sshTarget.empty(); }
};

// A client's connection to an engine: its local socket, or ssh running
// `quorrel-engine --bridge` on another machine (ssh authenticates and
// encrypts; nothing listens on the network). The hello comes first, and a
// peer of another protocol version is refused with a clear message.
// One thread.
class EngineConnection {
 public:
  EngineConnection() = default;
  ~EngineConnection();  // closes, and waits for ssh (ended if it lingers)
  EngineConnection(const EngineConnection&) = delete;
  EngineConnection& operator=(const EngineConnection&) = delete;

  bool OpenLocal(const std::string& socketPath, std::string& problem);
  // `target` is [user@]host; $QUORREL_SSH, split at blanks, replaces the
  // "ssh" command (for options such as -p or -F).
  // `keepErrors`: what ssh writes on standard error is kept for
  // SshEnded instead of going to this program's.
  bool OpenSsh(const std::string& target, std::string& problem, bool keepErrors = false);
  bool Open(const EngineAddress& address, std::string& problem, bool keepErrors = false);
  // Receive gives up within 100 ms of `flag` turning true: a window's end
  // does not wait for a login that hangs.
  void GiveUpWhen(const std::atomic<bool>& flag) { giveUp_ = &flag; }

  // Once ssh's side has closed: its exit code (nullopt while it still runs
  // after `patience`, or for a local socket) and the last line it wrote on
  // standard error, when kept.
  std::optional<int> SshEnded(std::chrono::milliseconds patience);
  const std::string& SshLastError() const { return sshLastError_; }

  // Takes the engine's hello and says the client's. `since` and `run` ask
  // for the events after `since` of that run instead of the full state.
  bool Hello(const std::string& client, std::string& problem, std::optional<std::uint64_t> since = {},
             const std::string& run = {});
  const nlohmann::json& EngineHello() const { return engineHello_; }
  // Before Hello: this client shows the desktop notifications itself.
  void ShowsNotifications() { notifications_ = true; }

  bool Send(const nlohmann::json& message);
  // The next message; nullopt at the end, after `timeoutMs` (-1: none), or
  // on a bad line, with the reason in `problem`.
  std::optional<nlohmann::json> Receive(int timeoutMs, std::string& problem);
  // A command and its reply; events that come before it go to `onEvent`.
  std::optional<nlohmann::json> Call(nlohmann::json command, std::string& problem,
                                     const std::function<void(const nlohmann::json&)>& onEvent = {});

 private:
  void KeepErrors();  // what ssh's standard error has now
  int in_ = -1;   // from the engine
  int out_ = -1;  // to it (the same socket locally)
  int errors_ = -1;  // ssh's standard error, when kept
  pid_t ssh_ = -1;
  std::optional<int> sshExit_;
  std::string sshErrors_, sshLastError_;
  const std::atomic<bool>* giveUp_ = nullptr;
  int tag_ = 0;
  bool notifications_ = false;
  Protocol::LineReader reader_{Protocol::kMaxEngineLine};
  nlohmann::json engineHello_;
};

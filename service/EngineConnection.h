#pragma once

#include "service/Protocol.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

// A client's connection to an engine: its local socket, or ssh running
// `quorrel-engine --bridge` on another machine (ssh authenticates and
// encrypts; nothing listens on the network). The hello comes first, and a
// peer of another protocol version is refused with a clear message.
// One thread.
class EngineConnection {
 public:
  EngineConnection() = default;
  ~EngineConnection();  // closes, and waits for ssh
  EngineConnection(const EngineConnection&) = delete;
  EngineConnection& operator=(const EngineConnection&) = delete;

  bool OpenLocal(const std::string& socketPath, std::string& problem);
  // `target` is [user@]host; $QUORREL_SSH, split at blanks, replaces the
  // "ssh" command (for options such as -p or -F).
  bool OpenSsh(const std::string& target, std::string& problem);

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
  int in_ = -1;   // from the engine
  int out_ = -1;  // to it (the same socket locally)
  pid_t ssh_ = -1;
  int tag_ = 0;
  bool notifications_ = false;
  Protocol::LineReader reader_{Protocol::kMaxEngineLine};
  nlohmann::json engineHello_;
};

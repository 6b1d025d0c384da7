#pragma once

#include "engine/SnipeEngine.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DataPaths;
class HttpClient;
class ServerList;
class UserInterface;

// The engine's local socket (docs/protocol.md): clients of this user
// attach, say hello, get the full state or the events they missed, send
// commands, and follow the events. Each event gets the next id of this run.
// A client that does not take its events is dropped: none holds the
// engine, and so are connections past a number, or silent from the start:
// none takes the descriptors the engine needs. A box or report goes to every client but is shown by the one
// that claims it first; one nobody claims waits for the next to attach.
//
// Listen, Start and Stop on one thread; EngineChanged, BidEventSeen and
// Notice from any thread (the engine's among them): they only queue and
// wake the server's own thread, which does everything else.
class EngineServer : public EngineObserver {
 public:
  struct Context {
    SnipeEngine& engine;
    const DataPaths& paths;
    const ServerList& servers;
    HttpClient& client;
    UserInterface& ui;
    std::string version;
    // The engine starts reading the site only once it has an account.
    std::function<void()> accountSet;
    std::function<bool()> started;
    // `stop` asked for: the program ends.
    std::function<void()> stop;
  };

  // Events kept for clients that come back with `since`.
  static constexpr std::size_t kKeptEvents = 4096;
  // Output waiting for one client beyond which it is dropped.
  static constexpr std::size_t kMaxPending = 8 * 1024 * 1024;
  // Boxes and reports nobody has claimed, kept for the next client: the
  // oldest go first (a report's page may be a megabyte).
  static constexpr std::size_t kKeptUnclaimed = 16;
  // Connections beyond which a new one is refused, so that clients can
  // never take the descriptors the engine's own exchanges and saves need.
  static constexpr std::size_t kMostClients = 64;
  // A connection that has not said hello by then is closed.
  static constexpr std::chrono::seconds kHelloWait{10};

  explicit EngineServer(Context context);
  ~EngineServer() override;  // Stop
  EngineServer(const EngineServer&) = delete;
  EngineServer& operator=(const EngineServer&) = delete;

  // The socket made at `path` (mode 0600; whatever stood there is
  // replaced, as the caller holds the socket's lock). False, with the text
  // in `problem`, when it can't be made.
  bool Listen(const std::string& path, std::string& problem);
  void Start();
  // Clients told the engine ends, the thread joined, the socket removed.
  void Stop();

  void EngineChanged() override;
  void BidEventSeen(const BidEvent& event);
  // A box or report the engine would have shown: an event for the clients.
  void Notice(const std::string& text);
  void Report(const std::string& cause, const std::string& page);

  int ClientCount() const { return clients_.load(); }
  // Attached clients that show the desktop notifications themselves.
  int NotifyingClients() const { return notifying_.load(); }

 private:
  struct Client;
  void Run();
  void Accept();
  void Serve(Client& client);
  void TakeLines(Client& client);
  void Handle(Client& client, const nlohmann::json& message);
  void Greet(Client& client, const nlohmann::json& hello);
  nlohmann::json Command(const nlohmann::json& message);
  nlohmann::json State() const;
  nlohmann::json Claim(const nlohmann::json& message);
  // The unclaimed boxes and reports with ids up to `upTo`.
  nlohmann::json Unclaimed(std::uint64_t upTo) const;
  void TakeChanges();
  void Emit(nlohmann::json event);
  void Send(Client& client, const std::string& line);
  void Flush(Client& client);
  void Wake();

  Context context_;
  std::string path_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> clients_{0};
  std::atomic<int> notifying_{0};
  std::string run_;  // tells one run's event ids from another's

  // From other threads, under queueLock_.
  std::mutex queueLock_;
  std::vector<nlohmann::json> queued_;
  bool changed_ = false;

  // The server thread's own.
  std::vector<std::unique_ptr<Client>> attached_;
  std::deque<std::pair<std::uint64_t, std::string>> kept_;  // event id, its line
  std::uint64_t lastEvent_ = 0;
  std::uint64_t lastClaim_ = 0;
  std::deque<nlohmann::json> unclaimed_;  // the events, with their ids and claims
  std::shared_ptr<const EngineSnapshot> shown_;
  std::vector<std::thread> verifying_;
  // After the process ran out of descriptors, new connections wait.
  std::chrono::steady_clock::time_point acceptAgain_{};
};

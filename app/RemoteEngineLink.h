#pragma once

#include "app/EngineLink.h"
#include "service/EngineConnection.h"
#include "site/ServerList.h"
#include "net/UserInterface.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

class EngineConnection;

// An engine that runs on its own (quorrel-engine), reached through its
// socket, or through ssh on another machine, on a thread of this link's:
// the state and the events become snapshots, the commands go out as
// messages. A lost connection is tried
// again by itself; meanwhile Connected is false and commands are dropped,
// never queued to surprise the user later. The engine's boxes and reports
// are claimed before they are shown, so that of several attached windows
// one shows each; the link says it shows the desktop notifications, and
// passes the engine's steps on for them. Through ssh each attempt is a new
// ssh, further apart while they fail, and why they fail is kept in plain
// words for the status bar rather than shown in a box.
//
// As EngineLink.

class RemoteEngineLink : public EngineLink {
 public:
  // The engine's boxes and error reports are posted to `ui`, never waited on.
  // `seen`: what a window saw of the engine last, so that the first attach
  // tells what happened since (HappenedWhileAway).
  RemoteEngineLink(EngineAddress address, const ServerList& servers, UserInterface& ui,
                   EngineLinkObserver& observer, EngineSeen seen = {});
  RemoteEngineLink(std::string socketPath, const ServerList& servers, UserInterface& ui,
                   EngineLinkObserver& observer, EngineSeen seen = {})
      : RemoteEngineLink(EngineAddress::Local(std::move(socketPath)), servers, ui, observer, std::move(seen)) {}
  ~RemoteEngineLink() override;  // Stop

  bool Load(AccountStart& now, std::function<void(const AccountStart&)> later) override;
  void Start() override {}
  void Stop() override;
  bool Connected() const override { return connected_; }
  bool RunsOnItsOwn() const override { return true; }
  EngineSeen LastSeen() const override;
  std::string Host() const override { return address_.sshTarget; }
  std::string Trouble() const override;

  void AddBid(const Bid& bid, bool refreshNow) override;
  void EditBid(std::uint32_t id, std::uint32_t item, float maxBid, std::int32_t margin,
               const std::string& group, std::int32_t groupWins) override;
  void DeleteBids(const std::vector<std::uint32_t>& ids) override;
  void Refresh(std::uint32_t id) override;
  void RefreshAll() override { Command({{"command", "refresh all"}}); }
  void RefreshWatching() override { RefreshAll(); }
  void Sleeping(std::function<void(std::vector<SleepMiss>)> told) override { told({}); }
  void Woke() override { RefreshAll(); }
  void SetAccount(const ::Account& account, std::function<void(const AccountSaved&)> done) override;
  PasswordHome WherePasswordGoes() const override { return PasswordHome::kFile; }
  void SetDefaultMargin(std::int32_t margin) override;
  void SetSort(const SortOrder& order) override;
  void SetVisible(bool) override {}

  std::shared_ptr<const EngineSnapshot> Snapshot() const override;
  std::vector<HistoryLog::Line> HistoryLines(std::uint32_t item) const override;

 private:
  void Run();
  // Why the attempt on `connection` failed, for the user; empty where a
  // plain "trying again" says it all (a local engine that is not there yet).
  std::string WhyNot(EngineConnection& connection, const std::string& problem) const;
  void Command(nlohmann::json command);
  // The engine's id of a bid the window shows; 0 when it knows none.
  std::uint32_t EngineId(std::uint32_t localId) const;
  // What the engine says first after the hello: the state, or the
  // catch-up or gap that precedes the events or the state.
  void TakeState(const nlohmann::json& state);
  void TakeEvent(const nlohmann::json& event);
  // A box or report of the engine's: claimed first when the engine asks for
  // claims (the link's thread).
  void Offer(EngineConnection& connection, const nlohmann::json& event);
  void Show(const nlohmann::json& event);
  void Publish();  // the link's thread, with mutex_ held
  // A step event: told as it happens, or kept for the summary while the
  // engine catches this link up.
  void TakeStep(const nlohmann::json& message);
  // The ends and placements after `seen`, on a connection of their own:
  // from the engine's kept events, or from its history when it no longer
  // keeps them.
  std::vector<BidEvent> WhileAway(const EngineSeen& seen);
  // The history's ends and placements after `since` (µs since 1970).
  static std::vector<BidEvent> HistorySince(EngineConnection& connection, std::int64_t since);
  // The engine's bid id as the window knows it.
  std::uint32_t LocalId(std::uint32_t engineId) const;

  const EngineAddress address_;
  const ServerList& servers_;
  UserInterface& ui_;
  EngineLinkObserver& observer_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> connected_{false};
  mutable std::mutex mutex_;
  std::deque<nlohmann::json> outgoing_;
  // The engine's bids by its ids, each a Bid of this process under an id of
  // its own, and their order.
  std::map<std::uint32_t, Bid> bids_;
  std::vector<std::uint32_t> order_;
  ::Account account_;
  std::int32_t defaultMargin_ = 20;
  std::string saveFailure_;  // the engine's, for the status line
  std::uint64_t revision_ = 0;
  // The engine's run and the last of its events taken: a reconnect asks for
  // what came after, and takes the full state only on a gap.
  std::string run_;
  std::uint64_t lastEvent_ = 0;
  std::int64_t seenTime_ = 0;
  EngineSeen startSeen_;  // before the first attach
  // While a reconnect catches up: its last event, and the steps kept.
  std::uint64_t catchUpTo_ = 0;
  std::vector<BidEvent> missed_;
  std::shared_ptr<const EngineSnapshot> snapshot_;
  std::map<std::uint64_t, nlohmann::json> claiming_;  // the link's thread: claims asked, not yet answered
  std::string trouble_;
  std::thread thread_;
};

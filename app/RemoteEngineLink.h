#pragma once

#include "app/EngineLink.h"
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
// socket on a thread of this link's: the state and the events become
// snapshots, the commands go out as messages. A lost connection is tried
// again by itself; meanwhile Connected is false and commands are dropped,
// never queued to surprise the user later. The engine's boxes and reports
// are claimed before they are shown, so that of several attached windows
// one shows each; the link says it shows the desktop notifications, and
// passes the engine's steps on for them.
//
// As EngineLink.
class RemoteEngineLink : public EngineLink {
 public:
  // The engine's boxes and error reports are posted to `ui`, never waited on.
  RemoteEngineLink(std::string socketPath, const ServerList& servers, UserInterface& ui,
                   EngineLinkObserver& observer);
  ~RemoteEngineLink() override;  // Stop

  bool Load(AccountStart& now, std::function<void(const AccountStart&)> later) override;
  void Start() override {}
  void Stop() override;
  bool Connected() const override { return connected_; }

  void AddBid(const Bid& bid, bool refreshNow) override;
  void EditBid(std::uint32_t id, std::uint32_t item, float maxBid, std::int32_t margin,
               const std::string& group) override;
  void DeleteBids(const std::vector<std::uint32_t>& ids) override;
  void Refresh(std::uint32_t id) override;
  void RefreshAll() override { Command({{"command", "refresh all"}}); }
  void RefreshWatching() override { RefreshAll(); }
  void SetAccount(const ::Account& account, std::function<void(const AccountSaved&)> done) override;
  PasswordHome WherePasswordGoes() const override { return PasswordHome::kFile; }
  void SetDefaultMargin(std::int32_t margin) override;
  void SetSort(const SortOrder& order) override;
  void SetVisible(bool) override {}

  std::shared_ptr<const EngineSnapshot> Snapshot() const override;
  std::vector<HistoryLog::Line> HistoryLines(std::uint32_t item) const override;

 private:
  void Run();
  void Command(nlohmann::json command);
  // The engine's id of a bid the window shows; 0 when it knows none.
  std::uint32_t EngineId(std::uint32_t localId) const;
  void TakeState(const nlohmann::json& state);
  void TakeEvent(const nlohmann::json& event);
  // A box or report of the engine's: claimed first when the engine asks for
  // claims (the link's thread).
  void Offer(EngineConnection& connection, const nlohmann::json& event);
  void Show(const nlohmann::json& event);
  void PassStep(const nlohmann::json& event);
  void Publish();  // the link's thread, with mutex_ held

  const std::string socketPath_;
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
  std::uint64_t revision_ = 0;
  std::shared_ptr<const EngineSnapshot> snapshot_;
  std::map<std::uint64_t, nlohmann::json> claiming_;  // the link's thread: claims asked, not yet answered
  std::thread thread_;
};

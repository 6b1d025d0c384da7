#pragma once

#include "app/EngineLink.h"
#include "keyring/Keyring.h"
#include "keyring/KeyringThread.h"

#include <atomic>
#include <memory>

struct Services;

// The engine inside this process, as it runs when no engine of this bid
// list runs on its own: it owns the engine, loads the files as
// quorrel-engine does, and keeps the account, through the keyring's thread
// when there is a session bus (its unlock prompt may take a while).
//
// As EngineLink. The keyring's thread alone touches the account last saved.
class EmbeddedEngineLink : public EngineLink {
 public:
  EmbeddedEngineLink(Services& services, EngineLinkObserver& observer);
  ~EmbeddedEngineLink() override;  // Stop

  // For tests that set bids up, or wait for the file.
  SnipeEngine& Engine() { return *engine_; }

  bool Load(AccountStart& now, std::function<void(const AccountStart&)> later) override;
  void Start() override { engine_->Start(); }
  void Stop() override;
  bool Connected() const override { return true; }
  bool RunsOnItsOwn() const override { return false; }

  void AddBid(const Bid& bid, bool refreshNow) override { engine_->AddBid(bid, refreshNow); }
  void EditBid(std::uint32_t id, std::uint32_t item, float maxBid, std::int32_t margin,
               const std::string& group, std::int32_t groupWins) override {
    engine_->EditBid(id, item, maxBid, margin, group, groupWins);
  }
  void DeleteBids(const std::vector<std::uint32_t>& ids) override { engine_->DeleteBids(ids); }
  void Refresh(std::uint32_t id) override { engine_->Refresh(id); }
  void RefreshAll() override { engine_->RefreshAll(); }
  void RefreshWatching() override { engine_->RefreshWatching(); }
  void Sleeping(std::function<void(std::vector<SleepMiss>)> told) override { engine_->Sleeping(std::move(told)); }
  void Woke() override { engine_->Woke(); }
  void SetAccount(const ::Account& account, std::function<void(const AccountSaved&)> done) override;
  PasswordHome WherePasswordGoes() const override;
  void SetDefaultMargin(std::int32_t margin) override { engine_->SetDefaultMargin(margin); }
  void SetSort(const SortOrder& order) override { engine_->SetSort(order); }
  void SetVisible(bool visible) override { engine_->SetVisible(visible); }

  std::shared_ptr<const EngineSnapshot> Snapshot() const override { return engine_->Snapshot(); }
  std::vector<HistoryLog::Line> HistoryLines(std::uint32_t item) const override;

 private:
  AccountSaved Save(const ::Account& account);

  Services& services_;
  EngineLinkObserver& observer_;
  std::unique_ptr<SnipeEngine> engine_;
  Keyring keyring_;
  std::unique_ptr<KeyringThread> keyringThread_;
  std::atomic<bool> keyringAvailable_{false};
  std::atomic<bool> passwordOutOfFile_{false};  // it was in the keyring: never downgraded to the file
  ::Account savedAccount_;  // whose keyring item a new account replaces
};

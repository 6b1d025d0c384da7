#pragma once

#include "site/Account.h"
#include "bids/SortOrder.h"
#include "engine/EngineSnapshot.h"
#include "engine/HistoryLog.h"
#include "engine/SnipeEngine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/BidEvent.h"

// Told by a link of every change; called on the link's own threads, so it
// must not wait for the user-interface thread.
class EngineLinkObserver : public EngineObserver {
 public:
  virtual void BidEventHappened(const BidEvent& event) = 0;
  // The ends and placements of an engine on its own that came while no
  // window watched it, told once on attaching; never empty.
  virtual void HappenedWhileAway(const std::vector<BidEvent>& events) { (void)events; }
};

// What a window last saw of an engine on its own, kept across its runs:
// the engine's run, its last event taken, and when (wall clock, µs since
// 1970). An empty run: none seen.
struct EngineSeen {
  std::string run;
  std::uint64_t event = 0;
  std::int64_t time = 0;
};

// The engine as the window sees it, whether it runs inside this process or
// on its own: its commands, its snapshots, its history, and where the
// account is kept. The window has this one way to the engine.
//
// User-interface thread, but for the commands and Snapshot, which any
// thread may call.
class EngineLink {
 public:
  // What the start found, for the window to tell.
  struct AccountStart {
    ::Account account;
    bool fileRead = true;       // false: the account file is damaged
    bool passwordLost = false;  // the keyring did not give it
    std::string bidFileProblem;
    // False where the engine keeps the account: no dialog asks for it first.
    bool askIfIncomplete = true;
  };
  struct AccountSaved {
    bool saved = true;
    // The keyring was promised and did not take it; `passwordInFile` says
    // where it went instead.
    bool keyringRefused = false;
    bool passwordInFile = false;
  };
  enum class PasswordHome { kFile, kKeyring, kUntilEnd };

  virtual ~EngineLink() = default;

  // The files in (or the running engine's state): true with `now` filled,
  // or false and `later` called once, on another thread.
  virtual bool Load(AccountStart& now, std::function<void(const AccountStart&)> later) = 0;
  // The ticks begin (nothing where the engine runs already).
  virtual void Start() = 0;
  // Saved and ended here, or let go where the engine runs on its own.
  virtual void Stop() = 0;
  virtual bool Connected() const = 0;
  // The engine is a program of its own: the window's end leaves its bids
  // running.
  virtual bool RunsOnItsOwn() const = 0;
  // Where RunsOnItsOwn: what this window saw of it last.
  virtual EngineSeen LastSeen() const { return {}; }
  // The [user@]host whose engine this is; empty for this machine's.
  virtual std::string Host() const { return {}; }
  // Why the engine cannot be reached, in plain words; empty when there is
  // nothing to add to "trying again". Any thread.
  virtual std::string Trouble() const { return {}; }

  virtual void AddBid(const Bid& bid, bool refreshNow) = 0;
  // `groupWins` becomes the whole group's.
  virtual void EditBid(std::uint32_t id, std::uint32_t item, float maxBid, std::int32_t margin,
                       const std::string& group, std::int32_t groupWins) = 0;
  virtual void DeleteBids(const std::vector<std::uint32_t>& ids) = 0;
  virtual void Refresh(std::uint32_t id) = 0;
  virtual void RefreshAll() = 0;
  virtual void RefreshWatching() = 0;
  // The computer is about to sleep: `told` gets, on any thread, the bids
  // the sleep will miss (none where the engine runs on its own: it hears
  // logind itself). Then the wake, with the bids it missed settled.
  virtual void Sleeping(std::function<void(std::vector<SleepMiss>)> told) = 0;
  virtual void Woke() = 0;
  // The account goes to the engine at once; `done` follows its save, on
  // any thread.
  virtual void SetAccount(const ::Account& account, std::function<void(const AccountSaved&)> done) = 0;
  virtual PasswordHome WherePasswordGoes() const = 0;
  virtual void SetDefaultMargin(std::int32_t margin) = 0;
  virtual void SetSort(const SortOrder& order) = 0;
  virtual void SetVisible(bool visible) = 0;

  virtual std::shared_ptr<const EngineSnapshot> Snapshot() const = 0;
  virtual std::vector<HistoryLog::Line> HistoryLines(std::uint32_t item) const = 0;
};

// Makes the link a window uses, telling `observer`.
using EngineLinkMaker = std::function<std::unique_ptr<EngineLink>(EngineLinkObserver& observer)>;

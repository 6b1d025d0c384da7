#pragma once

#include "bids/Bid.h"
#include "engine/CommitOutcome.h"
#include "net/ExchangeTiming.h"
#include "site/Account.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class HttpClient;
struct ExchangeOptions;
struct SiteRequest;
class LocalClock;
class UserInterface;

// One bid's placement, on a thread of its own so that a slow or stalled
// exchange holds no other bid: the bid setup is fetched ahead of the
// moment (tried again if a try fails and time allows), and the commit goes
// the moment Go is called, or as soon as the key is there if the moment
// came first. A slow site may take all the time up to the last instant a
// commit can still arrive before the end. Works on copies of the bid and
// its account taken when it starts; Update changes what the commit sends
// until it leaves.
//
// Go, Update and the Abandon calls from the owner's thread; the reports
// come on the placement's own thread.
class Placement {
 public:
  // What the engine hears, on the placement's thread: every step.
  struct Report {
    enum Kind {
      SetupSent,
      SetupAnswered,
      SetupFailed,
      KeyFound,
      KeyMissing,
      CommitSent,
      CommitAnswered,
      LaneClosed,
      Finished
    };
    Kind kind = Finished;
    std::uint32_t bidId = 0;
    std::uint64_t placement = 0;  // which placement of the bid: Serial()
    int attempt = 0;         // the setup's: 1, 2, ...
    std::string key;         // KeyFound
    std::string dateHeader;  // SetupAnswered, CommitAnswered: the reply's Date and when it came
    ExchangeTiming timing;
    // SetupFailed, KeyMissing, and Finished without a commit: what went wrong.
    std::string error;
    bool committed = false;  // Finished: the commit was sent and answered
    // Finished: the commit went out, answered or not; one whose reply
    // failed may still have been taken, which only the item page tells.
    bool commitSent = false;
    bool abandoned = false;  // Finished: given up by its owner
    // CommitSent, CommitAnswered: what the commit bid, which edits made
    // after it left do not change.
    float maxBid = 0;
    std::int32_t margin = 0;
    // CommitAnswered: what the reply says, by the profile's patterns, and
    // the site's reason for a refusal.
    CommitOutcome::Reply reply = CommitOutcome::Reply::Undecided;
    std::string reason;
    // LaneClosed: how long the commit's connection had been idle when it
    // was found closed by the site (microseconds).
    std::int64_t idle = 0;
    // CommitAnswered: an HTTP error status in words; empty for none.
    std::string answered;
  };
  using Reports = std::function<void(Report)>;

  // When and how (microseconds, local times).
  struct Times {
    std::int64_t commitBy = 0;  // the commit is planned for this
    // The last at which a commit leaving still arrives before the end,
    // which bounds the setup's tries.
    std::int64_t lastLeave = 0;
    int tries = 2;  // setups at most
    // A page read on a new connection: the commit's connection is opened
    // again (or used once more) by this much and a settling time before the
    // moment; 0: never.
    std::int64_t pageRead = 0;
    // What a kept connection saves the commit (Go's `keptWait`, as planned).
    std::int64_t keptWait = 0;
    // How long the site lets a connection idle before it closes it, as
    // measured before (LaneClosed); 0: not known.
    std::int64_t idleClose = 0;
    // What the read that opens the commit's connection asks for; none: the
    // bid's own page.
    std::shared_ptr<const SiteRequest> lanePage;
  };
  Placement(HttpClient& client, UserInterface& ui, const LocalClock& clock, const Bid& bid, Times times,
            Reports reports);
  // Before the commit went out, gives up at once; after, waits for it.
  ~Placement();
  Placement(const Placement&) = delete;
  Placement& operator=(const Placement&) = delete;

  // The moment as reckoned for a new connection; where the setup's
  // connection is still open, the commit waits `keptWait` more, the round
  // trip it saves.
  void Go(std::int64_t keptWait = 0);
  // Gives up at once, the commit too (the program's end).
  void Abandon();
  // Gives up unless the commit has gone out (a bid deleted or changed).
  void AbandonUnlessCommitted();
  bool CommitSent() const { return commitSent_; }
  bool Done() const { return done_; }
  std::uint64_t Serial() const { return serial_; }

  enum class Change {
    Taken,    // the commit will send the new values; it waits for Go again
    Renewed,  // the key may depend on them: given up, a new setup is needed
    Left,     // the commit had already left with the old values
  };
  // The bid (and its account) as edited. A change the setup request does
  // not show is taken by the commit; any other gives this placement up.
  Change Update(const Bid& bid);

 private:
  void Run();
  bool FetchKey(std::string& key, std::string& error);
  // A failed exchange's text: for the report, and in the box as before.
  void ExchangeFailed(Report report, const std::string& error);
  // The commit's bid and account: the setup's, or Update's latest.
  struct Commit {
    Account account;
    Bid bid;
  };
  // True with the commit's values once it may leave; from then on it is
  // not abandoned and Update leaves it alone.
  bool WaitForGo(Commit& commit);
  // Sites close idle connections (and some every one after a POST): the
  // commit's connection is watched until the moment, and opened again (or
  // used once more, where the site would close it before the commit
  // leaves) shortly before it, so that the commit still costs half a round
  // trip. Never past the moment.
  void WatchLane();
  // Whether the commit's connection is open; one found closed since its
  // last exchange is reported (LaneClosed). Placement's thread, lock_ not held.
  bool LaneOpen();
  // Whether a connection last used at `idleSince_` is still certain to be
  // open at local time `at`, by the site's idle close as known.
  bool OpenUntil(std::int64_t at) const;
  // How long a connection may idle and still be taken for open.
  std::int64_t UsableIdle() const;
  void ReadOnLane();
  std::string Lane() const;
  ExchangeOptions LaneOptions(const ServerProfile& profile, std::string& error) const;
  void PauseBeforeRetry();
  Report NewReport(Report::Kind kind) const;

  HttpClient& client_;
  UserInterface& ui_;
  const LocalClock& clock_;
  Account account_;
  Bid bid_;  // refers to account_; the setup's, never changed
  std::int64_t commitBy_;
  std::int64_t lastLeave_;
  int tries_;
  std::int64_t pageRead_;
  std::int64_t plannedKeptWait_;
  std::shared_ptr<const SiteRequest> lanePage_;
  Reports reports_;
  std::uint64_t serial_;
  // The placement's thread only: when the lane's connection was last used
  // (0: it has none open), and the site's idle close as known.
  std::int64_t idleSince_ = 0;
  std::int64_t idleClose_;

  std::mutex lock_;
  std::condition_variable wake_;
  bool go_ = false;
  std::int64_t keptWait_ = 0;
  bool stop_ = false;
  std::unique_ptr<Commit> updated_;  // Update's values, under lock_
  std::atomic<bool> abandon_{false};
  std::atomic<bool> commitSent_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;  // last: it uses everything above
};

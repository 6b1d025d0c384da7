#include "engine/Placement.h"

#include "engine/BidSetup.h"

#include "net/HttpClient.h"
#include "net/LocalClock.h"
#include "net/SiteRequest.h"
#include "net/UserInterface.h"
#include "site/ItemPageReader.h"
#include "site/PlainCause.h"
#include "site/RequestTemplate.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr std::int64_t kSecond = 1'000'000;
// The commit may take this long before it is given up.
constexpr std::chrono::milliseconds kCommitDeadline{30'000};
// How often the commit's connection is looked at while the commit waits
// for its moment, and while it waits out what a kept connection saves.
constexpr std::int64_t kLaneWatch = 50'000;
constexpr std::int64_t kKeptWatch = 5'000;
// A connection is opened again at most this often for one commit (a site
// that refuses them has its commit open its own).
constexpr int kLaneReads = 3;
// Time between the read that opens the commit's connection and the moment,
// where the site's idle close does not ask for less.
constexpr std::int64_t kSettle = kSecond;

std::atomic<std::uint64_t> nextSerial{1};

const std::string kNoKeyInTime = "No bid key came in time for the commit to arrive before the end";

// Whether the two make the same setup request, and so perhaps its key.
// The forms hold the password: compared as they are, never joined into
// another buffer.
bool SameSetup(const Bid& a, const Bid& b) {
  const ServerProfile& one = a.account->Profile();
  const ServerProfile& other = b.account->Profile();
  return one.URL == other.URL && one.ca_file == other.ca_file &&
         one.bid_setup.HTTPObject == other.bid_setup.HTTPObject && one.bid_setup.keyexp == other.bid_setup.keyexp &&
         a.account->UserId() == b.account->UserId() &&
         ExpandTemplate(a, one.bid_setup.HTTPObject) == ExpandTemplate(b, other.bid_setup.HTTPObject) &&
         ExpandForm(a, one.bid_setup.HTTPData).Get() == ExpandForm(b, other.bid_setup.HTTPData).Get();
}

}  // namespace

Placement::Placement(HttpClient& client, UserInterface& ui, const LocalClock& clock, const Bid& bid, Times times,
                     Reports reports)
    : client_(client),
      ui_(ui),
      clock_(clock),
      account_(bid.account != nullptr ? *bid.account : Account()),
      bid_(bid),
      commitBy_(times.commitBy),
      lastLeave_(times.lastLeave),
      tries_(times.tries),
      pageRead_(times.pageRead),
      plannedKeptWait_(times.keptWait),
      lanePage_(std::move(times.lanePage)),
      reports_(std::move(reports)),
      serial_(nextSerial++),
      idleClose_(times.idleClose) {
  bid_.account = &account_;
  thread_ = std::thread([this] { Run(); });
}

Placement::~Placement() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
    if (!commitSent_) abandon_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Placement::Abandon() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    abandon_ = true;
    stop_ = true;
  }
  wake_.notify_all();
}

void Placement::AbandonUnlessCommitted() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (commitSent_) return;
    abandon_ = true;
    stop_ = true;
  }
  wake_.notify_all();
}

void Placement::Go(std::int64_t keptWait) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    go_ = true;
    keptWait_ = keptWait;
  }
  wake_.notify_all();
}

Placement::Change Placement::Update(const Bid& bid) {
  auto commit = std::make_unique<Commit>(Commit{bid.account != nullptr ? *bid.account : Account(), bid});
  commit->bid.account = &commit->account;
  Change change = Change::Taken;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (commitSent_) return Change::Left;
    if (done_ || stop_) return Change::Renewed;
    // bid_ and account_ are never written once the thread runs: read here too.
    if (bid.account == nullptr || !SameSetup(commit->bid, bid_)) {
      abandon_ = true;
      stop_ = true;
      change = Change::Renewed;
    } else {
      updated_ = std::move(commit);
      go_ = false;  // a new margin may move the moment: the owner says Go again
    }
  }
  wake_.notify_all();
  return change;
}

Placement::Report Placement::NewReport(Report::Kind kind) const {
  Report report;
  report.kind = kind;
  report.bidId = bid_.Id();
  report.placement = serial_;
  return report;
}

bool Placement::WaitForGo(Commit& commit) {
  std::unique_lock<std::mutex> guard(lock_);
  bool keptWaited = false;
  while (true) {
    wake_.wait(guard, [this] { return go_ || stop_; });
    if (stop_) return false;
    if (!keptWaited && keptWait_ > 0) {
      const std::int64_t until = clock_.NowMicros() + keptWait_;
      guard.unlock();
      // A connection the site will have closed by then would cost the
      // commit what the wait saves, and as much again: it goes at once, on
      // a new connection as it was timed for. Still open now, the old one
      // would take it a round trip early.
      bool kept = LaneOpen();
      if (kept && !OpenUntil(until)) {
        const ServerProfile& profile = account_.Profile();
        client_.CloseLane(profile.URL, profile.ca_file, Lane());
        idleSince_ = 0;  // closed by us: no idle close of the site's to measure
        kept = false;
      }
      guard.lock();
      while (kept && go_ && !stop_) {
        const std::int64_t left = until - clock_.NowMicros();
        if (left <= 0) break;
        if (wake_.wait_for(guard, std::chrono::microseconds(std::min(left, kKeptWatch)),
                           [this] { return stop_ || !go_; })) {
          break;
        }
        guard.unlock();
        kept = LaneOpen();
        guard.lock();
      }
      // Cut short by an Update, the wait starts again at the next Go.
      keptWaited = go_;
      continue;
    }
    commitSent_ = true;  // from here on the commit is not abandoned
    if (updated_) {
      commit.account = updated_->account;
      commit.bid = updated_->bid;
    } else {
      commit.account = account_;
      commit.bid = bid_;
    }
    commit.bid.account = &commit.account;
    return true;
  }
}

std::string Placement::Lane() const { return "bid " + std::to_string(bid_.Id()); }

void Placement::ExchangeFailed(Report report, const std::string& error) {
  if (abandon_) return;  // nothing to say about an exchange given up
  if (!error.empty()) ui_.PostErrorBox(error + "\n\n" + AuctionLine(bid_.Item(), bid_.title, error));
  report.error = error;
  reports_(report);
}

// A site that failed a moment ago may well fail again at once: the next
// try waits a little, leaving it time to the moment.
void Placement::PauseBeforeRetry() {
  const std::int64_t left = commitBy_ - clock_.NowMicros();
  const std::int64_t pause = std::min<std::int64_t>(kSecond, left / 3);
  if (pause <= 0) return;
  std::unique_lock<std::mutex> guard(lock_);
  wake_.wait_for(guard, std::chrono::microseconds(pause), [this] { return stop_ || go_; });
}

bool Placement::FetchKey(std::string& key, std::string& error) {
  const ServerProfile& profile = account_.Profile();
  bool outOfTime = false;
  for (int attempt = 0; attempt < tries_ && !abandon_; ++attempt) {
    // Sites are slowest when auctions end: a try may take all the time a
    // commit after it could still use.
    const std::int64_t left = lastLeave_ - clock_.NowMicros();
    if (left <= 0) {
      outOfTime = true;
      break;
    }
    ExchangeOptions options = LaneOptions(profile, error);
    options.deadline = std::chrono::milliseconds(std::max<std::int64_t>(1, left / 1000));
    Report sent = NewReport(Report::SetupSent);
    sent.attempt = attempt + 1;
    reports_(sent);
    BidSetup setup = BidSetup::Run(client_, &ui_, bid_, options);
    error = setup.error;
    idleSince_ = setup.Answered() && setup.timing.keptAlive ? clock_.NowMicros() : 0;
    if (!setup.Answered()) {
      Report failed = NewReport(Report::SetupFailed);
      failed.attempt = attempt + 1;
      ExchangeFailed(failed, error);
      outOfTime = clock_.NowMicros() >= lastLeave_;
      PauseBeforeRetry();
      continue;
    }
    Report exchanged = NewReport(Report::SetupAnswered);
    exchanged.attempt = attempt + 1;
    exchanged.timing = setup.timing;
    exchanged.dateHeader = setup.dateHeader;
    reports_(exchanged);
    if (setup.outcome == BidSetup::Outcome::Key) {
      key = std::move(setup.key);
      return true;
    }
    Report missing = NewReport(Report::KeyMissing);
    missing.attempt = attempt + 1;
    missing.error = error;
    reports_(missing);
    if (setup.outcome == BidSetup::Outcome::Broken) break;  // a broken pattern stays broken
    PauseBeforeRetry();
  }
  if (abandon_) return false;
  if (outOfTime || clock_.NowMicros() >= lastLeave_) {
    error = kNoKeyInTime + (error.empty() ? std::string() : ": " + error);
  } else if (error.empty()) {
    error = "No time left for the bid setup";
  }
  return false;
}

// The setup and the commit go alike: on the bid's own lane, with the
// profile's authority and agent, giving up with the placement, no box.
ExchangeOptions Placement::LaneOptions(const ServerProfile& profile, std::string& error) const {
  ExchangeOptions options;
  options.waitForBox = false;
  options.abandon = &abandon_;
  options.caFile = profile.ca_file;
  options.userAgent = profile.useragent;
  options.error = &error;
  options.lane = Lane();
  return options;
}

bool Placement::LaneOpen() {
  const ServerProfile& profile = account_.Profile();
  if (client_.LaneReady(profile.URL, profile.ca_file, Lane())) return true;
  if (idleSince_ > 0) {
    Report closed = NewReport(Report::LaneClosed);
    closed.idle = clock_.NowMicros() - idleSince_;
    idleSince_ = 0;
    idleClose_ = idleClose_ > 0 ? std::min(idleClose_, closed.idle) : closed.idle;
    reports_(closed);
  }
  return false;
}

// The idle close is measured from our end, when the close was seen: it may
// come a little sooner than measured, and servers' timers are coarse.
std::int64_t Placement::UsableIdle() const {
  return idleClose_ - std::max<std::int64_t>(250'000, idleClose_ / 5);
}

bool Placement::OpenUntil(std::int64_t at) const {
  if (idleClose_ <= 0) return true;
  return idleSince_ > 0 && at - idleSince_ < UsableIdle();
}

void Placement::WatchLane() {
  if (pageRead_ <= 0) return;
  int reads = 0;
  std::unique_lock<std::mutex> guard(lock_);
  while (!stop_ && !go_) {
    guard.unlock();
    const bool open = LaneOpen();
    const std::int64_t now = clock_.NowMicros();
    // Read early enough to be done before the moment, and late enough that
    // the site, as far as it is known, has not closed the connection again
    // by the time the commit leaves.
    const std::int64_t settle =
        idleClose_ > 0 ? std::clamp<std::int64_t>((UsableIdle() - plannedKeptWait_) / 2, 0, kSettle) : kSettle;
    if (reads < kLaneReads && now >= commitBy_ - pageRead_ - settle && commitBy_ - now > pageRead_ &&
        (!open || !OpenUntil(commitBy_ + plannedKeptWait_))) {
      ++reads;
      ReadOnLane();
      guard.lock();
      continue;
    }
    guard.lock();
    wake_.wait_for(guard, std::chrono::microseconds(kLaneWatch), [this] { return stop_ || go_; });
  }
}

void Placement::ReadOnLane() {
  std::unique_ptr<SiteRequest> page =
      lanePage_ ? std::make_unique<SiteRequest>(*lanePage_) : ItemPageReader::MakeRequest(bid_);
  ExchangeOptions options;
  options.waitForBox = false;
  options.abandon = &abandon_;
  options.lane = Lane();
  std::string error;
  options.error = &error;  // a failure only means the commit opens its own
  const std::int64_t left = commitBy_ - clock_.NowMicros() - 50'000;
  if (left <= 0) return;
  options.deadline = std::chrono::milliseconds(std::max<std::int64_t>(1, left / 1000));
  const bool read = client_.Fetch(*page, options);
  idleSince_ = read && page->timing.keptAlive ? clock_.NowMicros() : 0;
}

void Placement::Run() {
  std::string key;
  std::string error;
  const bool haveKey = FetchKey(key, error);
  if (haveKey) {
    Report found = NewReport(Report::KeyFound);
    found.key = key;
    reports_(found);
    WatchLane();
  }
  Report finished = NewReport(Report::Finished);
  Commit commit;
  if (haveKey && WaitForGo(commit)) {
    // A key that came too late for the commit to arrive before the end.
    if (clock_.NowMicros() > lastLeave_) {
      error = kNoKeyInTime;
    } else {
      Report sent = NewReport(Report::CommitSent);
      sent.maxBid = commit.bid.MaxBid();
      sent.margin = commit.bid.Margin();
      reports_(sent);
      commit.bid.bidKey = key;  // expanded only now, so that %[BIDKEY] gives the key
      const ServerProfile& profile = commit.account.Profile();
      ExchangeOptions options = LaneOptions(profile, error);
      options.deadline = kCommitDeadline;
      Report exchanged = NewReport(Report::CommitAnswered);
      exchanged.maxBid = sent.maxBid;
      exchanged.margin = sent.margin;
      options.timing = &exchanged.timing;
      long status = 0;
      std::string reason;
      options.status = &status;
      options.reason = &reason;
      std::string page;
      finished.committed = client_.Exchange(
          "POST", profile.URL, ExpandTemplate(commit.bid, profile.bid_commit.HTTPObject),
          ExpandForm(commit.bid, profile.bid_commit.HTTPData).Get(), page, exchanged.dateHeader, options);
      finished.commitSent = true;
      if (finished.committed) {
        exchanged.reply = CommitOutcome::JudgeReply(profile.bid_commit, page, exchanged.reason, ui_);
        if (IsErrorStatus(status)) exchanged.answered = AnsweredCause(status, reason);
        reports_(exchanged);
      }
    }
    // A commit whose reply failed shows no box: the bid may well be in,
    // and a box now would send the user to bid again by hand. The engine
    // reads the item page and says what became of it.
  }
  client_.CloseLane(account_.Profile().URL, account_.Profile().ca_file, Lane());
  finished.abandoned = abandon_ && !finished.committed;
  if (!finished.committed) finished.error = error;
  {
    std::lock_guard<std::mutex> guard(lock_);  // Update sees it done, or takes the values first
    done_ = true;
  }
  reports_(finished);
}

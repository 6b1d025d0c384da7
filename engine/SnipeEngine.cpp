#include "engine/SnipeEngine.h"

#include "bids/BidColumns.h"
#include "bids/BidListDisplay.h"
#include "bids/BidScheduler.h"
#include "bids/SiteOperations.h"
#include "engine/BidFileSaver.h"
#include "engine/CommitOutcome.h"
#include "engine/HistoryLog.h"
#include "engine/Placement.h"
#include "engine/PreMomentCheck.h"
#include "engine/PostingUserInterface.h"
#include "engine/ReadPool.h"
#include "engine/SharedSignIn.h"
#include "engine/SiteClock.h"
#include "net/HttpClient.h"
#include "net/LocalClock.h"
#include "net/SiteRequest.h"
#include "net/SiteTimeParser.h"
#include "site/ErrorReport.h"
#include "site/ItemPageReader.h"
#include "site/PlainCause.h"
#include "store/BidFile.h"
#include "store/TextNumbers.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace {

constexpr std::int64_t kSecond = 1'000'000;
// Snapshots for the windows, at most this often while work pours in.
constexpr std::int64_t kPublishEvery = 100'000;
// Probes narrow the site clock for bids due within this time.
constexpr std::int64_t kProbeHorizon = 180 * kSecond;
// The setup goes this long before the moment, plus a few exchanges and
// twice the site's setup time.
constexpr std::int64_t kSetupLead = 3 * kSecond;
// A site's setup time until one is measured: a slow site's, since an
// early setup costs nothing and a late one the bid.
constexpr std::int64_t kUnmeasuredSetup = 3 * kSecond;
// The setup times kept per site: the slowest of them counts.
constexpr std::size_t kSetupTimesKept = 4;
constexpr std::size_t kIdleClosesKept = 4;
// A rehearsal needs this much time before the setup's: the check's own
// deadline and some.
constexpr std::int64_t kRehearsalRoom = 30 * kSecond;
// A site clock that moved is believed only this long before a moment.
constexpr std::int64_t kClockSteady = 15 * kSecond;
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
// After the end the final read comes within this (a re-read included).
constexpr std::int64_t kFinalReadTime = 5 * kSecond;
// A commit the reply did not decide is judged by the page read this long
// after it: the site has recorded the bid by then.
constexpr std::int64_t kConfirmAfter = 1'500'000;
// A step of the suspended time this large means a sleep came in between
// two looks at the clock (reading its two clocks differs by far less).
constexpr std::int64_t kSuspendSeen = 500'000;
// Told of a sleep that then does not come (the signal of the wake lost),
// the engine holds the bids no longer than this while awake.
constexpr auto kSleepThatNeverCame = std::chrono::seconds(60);
constexpr const char* kMissedAsleep = "Missed: the computer was asleep at the moment";

}  // namespace

// Everything the engine's thread owns. Only that thread touches it, but for
// the inbox and the published snapshot, which have their own lock.
class SnipeEngine::Core : private SiteOperations, private BidListDisplay {
 public:
  Core(HttpClient& client, UserInterface& ui, const SiteTimeParser& times, const LocalClock& clock,
       std::string bidFilePath, EngineObserver& observer, const Hooks& hooks)
      : client_(client),
        postingUi_(ui),
        times_(times),
        clock_(clock),
        bidFilePath_(std::move(bidFilePath)),
        observer_(observer),
        hooks_(hooks),
        report_(postingUi_),
        reader_(client, times, clock, postingUi_, report_),
        scheduler_(list_, *this, clock, *this),
        reads_(client, [this](std::unique_ptr<SiteRequest> request) { Deliver(std::move(request)); }),
        saver_(bidFilePath_, [this](const BidFileSaver::Result& result) {
          Post([result](Core& core) { core.Saved(result); });
        }) {
    PublishNow();
  }

  ~Core() {
    // Everything in flight gives up at once, then is waited for: one by one,
    // each would wait for libcurl's next look at its flag.
    for (auto& [id, check] : checks_) check->Abandon();
    for (auto& [id, placement] : placements_) placement->Abandon();
    for (auto& placement : retired_) placement->Abandon();
    probeAbandon_ = true;
    probe_.request_stop();
    reads_.Abandon();
    client_.InterruptAbandoned();
    // Their threads report into the inbox: they end while it is there.
    checks_.clear();
    placements_.clear();
    retired_.clear();
  }

  // The engine's loop: commands and results as they come, the pass once a
  // second, and each bid's moment when it comes.
  void Run() {
    while (true) {
      std::vector<Entry> batch;
      {
        std::unique_lock<std::mutex> guard(lock_);
        const std::int64_t wake = NextWake();
        const std::int64_t now = clock_.NowMicros();
        if (inbox_.empty() && !stopping_ && wake > now) {
          // Waits are cut into slices: a suspend stops the wait's own clock.
          const std::int64_t wait = std::min(wake - now, kSecond);
          wakeUp_.wait_for(guard, std::chrono::microseconds(wait));
        }
        if (stopping_ && inbox_.empty()) break;
        batch.swap(inbox_);
      }
      NoticeSuspend();
      for (Entry& entry : batch) {
        Handle(entry);
        // A long batch must not hold a moment that comes meanwhile.
        if (started_ && !Asleep() && clock_.NowMicros() >= nextMoment_) Plan(clock_.NowMicros());
      }
      Step();
      NoteEnds();
    }
    Save({});
    // The last chance: what is still not on disk stays in the history.
    const BidFileSaver::Result last = saver_.Stop();
    if (!leaveBidFileAlone_ && !last.saved) {
      NoteUnsaved(SaveFailureText(last.cause));
      std::fprintf(stderr, "%s\n", SaveFailureText(last.cause).c_str());
    }
  }

  void Post(std::function<void(Core&)> command) {
    Push(Entry{std::move(command), nullptr, std::nullopt, false});
  }

  void RequestStop() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    wakeUp_.notify_all();
  }

  std::shared_ptr<const EngineSnapshot> Snapshot() const {
    std::lock_guard<std::mutex> guard(lock_);
    return snapshot_;
  }

  // Commands, on the engine's thread.
  BidList& List() { return list_; }
  void Start() {
    if (started_) return;
    started_ = true;
    // A Note the list had before the start came from bids.xml, which keeps
    // only outcomes.
    for (std::size_t row = 0; row < list_.RowCount(); ++row) {
      const Bid& bid = *list_.BidAt(row);
      if (!bid.note.empty()) outcomes_.insert(bid.Id());
    }
    const std::int64_t now = clock_.NowMicros();
    nextTick_ = now + kSecond;
    refreshAllAt_ = now + kSecond;
  }
  void AddBid(const Bid& bid, bool refreshNow) {
    const std::size_t row = list_.AddBid(bid);
    Bid& added = *list_.BidAt(row);
    std::string details = "maximum " + FormatTwoDecimals(added.MaxBid()) + ", margin " +
                          std::to_string(added.Margin()) + " s";
    if (!added.group.empty()) details += ", group " + added.group + GroupWinsText(added.groupWins);
    Emit(added, BidEvent::Kind::Added, details);
    SetGroupWins(added.group, added.groupWins);
    added_.insert(added.Id());
    if (refreshNow) scheduler_.RequestRead(added);
    Changed();
    Save({{added.Id(), added.Item()}});
  }
  void EditBid(std::uint32_t id, std::uint32_t item, float maxBid, std::int32_t margin,
               const std::string& group, std::int32_t groupWins) {
    Bid* bid = list_.FindBidById(id);
    if (bid == nullptr) return;
    const bool otherItem = item != bid->Item();
    // A placement under way works on a copy: it is told of a change of the
    // amount or the margin, unless its commit has left, which the bid keeps.
    if (!otherItem && (maxBid != bid->MaxBid() || margin != bid->Margin())) {
      Bid wanted = *bid;
      wanted.SetMaxBid(maxBid);
      wanted.SetMargin(margin);
      if (!Renew(*bid, wanted)) {
        Emit(*bid, BidEvent::Kind::Warning,
             "Not changed to maximum " + FormatTwoDecimals(maxBid) + ", margin " + std::to_string(margin) +
                 " s: the commit had left with maximum " + FormatTwoDecimals(bid->MaxBid()) + ", margin " +
                 std::to_string(bid->Margin()) + " s");
        maxBid = bid->MaxBid();
        margin = bid->Margin();
      }
    }
    bid->SetItem(item);
    bid->SetMaxBid(maxBid);
    bid->SetMargin(margin);
    bid->group = group;
    const bool fewerWins = !group.empty() && groupWins < bid->groupWins;
    SetGroupWins(group, groupWins);
    // What the check found may no longer hold: it looks again.
    if (!bid->note.empty() && outcomes_.count(id) == 0) {
      Emit(*bid, BidEvent::Kind::WarningGone, "the bid was changed; it is checked again");
    }
    bid->note.clear();
    outcomes_.erase(id);
    checked_.erase(id);
    rehearsed_.erase(id);  // the setup may show the new values
    if (otherItem) {
      // Nothing read of the old item holds for the new one.
      bid->ForgetSiteData();
      Retire(id);
      scheduler_.ForgetPlacement(id);
      committed_.erase(id);
      unanswered_.erase(id);
      scheduler_.RequestRead(*bid);
    }
    Changed();
    Save({{bid->Id(), bid->Item()}});
    // A group that has its wins already is done with now.
    if (fewerWins) {
      for (std::size_t row = 0; row < list_.RowCount(); ++row) {
        const Bid& other = *list_.BidAt(row);
        if (other.group == group && other.status == BidStatus::Won) {
          CancelGroup(other.Id());
          break;
        }
      }
    }
  }
  // The group's wins are the group's: every bid of it takes the number
  // last given, which the file keeps with each.
  void SetGroupWins(const std::string& group, std::int32_t wins) {
    if (group.empty()) return;
    wins = std::max<std::int32_t>(1, wins);
    for (std::size_t row = 0; row < list_.RowCount(); ++row) {
      Bid& bid = *list_.BidAt(row);
      if (bid.group == group) bid.groupWins = wins;
    }
  }
  static std::string GroupWinsText(std::int32_t wins) {
    return wins > 1 ? " (win up to " + std::to_string(wins) + ")" : std::string();
  }
  void DeleteBids(const std::vector<std::uint32_t>& ids) {
    std::vector<Change> deleted;
    for (const std::uint32_t id : ids) {
      Bid* bid = list_.FindBidById(id);
      if (bid != nullptr) deleted.push_back({id, bid->Item()});
      if (const auto row = list_.RowOf(bid)) list_.DeleteRow(*row);
      Retire(id);
      committed_.erase(id);
      unanswered_.erase(id);
      lastRead_.erase(id);
      checked_.erase(id);
      rehearsed_.erase(id);
      confirms_.erase(id);
      outcomes_.erase(id);
    }
    Changed();
    Save(deleted);
  }
  void Refresh(std::uint32_t id) {
    if (Bid* bid = list_.FindBidById(id)) scheduler_.RequestRead(*bid);
    Changed();
  }
  void RefreshAll() {
    if (hooks_.refreshAll) hooks_.refreshAll();
    // A finished bid has nothing left to learn, and a site that has since
    // forgotten the item would only turn it Invalid.
    for (std::size_t row = 0; row < list_.RowCount(); ++row) {
      Bid& bid = *list_.BidAt(row);
      if (!IsFinished(bid.status)) {
        scheduler_.RequestRead(bid);
      } else if (!bid.requestTime) {
        bid.dataFresh = true;  // as the bid file keeps it: no read is outstanding
      }
    }
    Changed();
  }
  static bool IsFinished(BidStatus status) {
    return status == BidStatus::Won || status == BidStatus::Ended || status == BidStatus::Invalid ||
           status == BidStatus::Cancelled;
  }
  // After a sleep nothing read before it can be trusted: the page says
  // what happened meanwhile, and the site's clock is learnt again.
  void RefreshWatching() {
    for (std::size_t row = 0; row < list_.RowCount(); ++row) {
      Bid* bid = list_.BidAt(row);
      if (bid->status == BidStatus::Watching) scheduler_.RequestRead(*bid);
    }
    Changed();
  }
  void Sleeping(const std::function<void(std::vector<SleepMiss>)>& told) {
    const std::int64_t now = clock_.NowMicros();
    if (!asleepSince_) {
      asleepSince_ = now;
      asleepTold_ = std::chrono::steady_clock::now();
    }
    const std::int64_t wall = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch()).count();
    std::vector<SleepMiss> missed;
    for (std::size_t row = 0; row < list_.RowCount(); ++row) {
      const Bid& bid = *list_.BidAt(row);
      if (bid.status != BidStatus::Watching || scheduler_.Placed(bid.Id())) continue;
      const std::optional<std::int64_t> moment = Moment(bid);
      if (!moment || *moment <= now || *moment - now > kDueWindow) continue;
      missed.push_back({bid.Id(), bid.Item(), bid.title, wall + (*moment - now)});
      Emit(bid, BidEvent::Kind::Sleeping,
           "Sleeping now misses the bid at " + SleepMiss::ClockTime(missed.back().wallMoment));
    }
    if (told) told(std::move(missed));
  }
  void Woke() {
    if (asleepSince_) {
      Wake(*asleepSince_, clock_.NowMicros());
    } else {
      RefreshWatching();  // a sleep the engine was not told of: nothing to judge by
    }
  }
  void SetLogsFolder(const std::string& folder) { logsFolder_ = folder; }
  void SetAccount(const Account& account) {
    list_.AccountRecord() = account;
    // Placements under way carry the old account: told of the new one,
    // they commit with it or start again.
    std::vector<std::uint32_t> underWay;
    for (const auto& [id, placement] : placements_) underWay.push_back(id);
    for (const std::uint32_t id : underWay) {
      if (Bid* bid = list_.FindBidById(id)) Renew(*bid, *bid);
    }
    Changed();
  }
  void SetDefaultMargin(std::int32_t margin) {
    list_.defaultMargin = margin;
    Changed();
  }
  void SetSort(const SortOrder& order) {
    sort_ = order;
    SortRows();
  }
  void SetVisible(bool visible) {
    scheduler_.SetVisible(visible);
    Changed();
  }
  // A bid whose change is in the list but maybe not yet on disk.
  struct Change {
    std::uint32_t id = 0;
    std::uint32_t item = 0;
  };
  // The saver writes the file: a slow or full disk must not hold a moment.
  void Save(const std::vector<Change>& changed) {
    if (leaveBidFileAlone_) return;
    ++saveGeneration_;
    for (const Change& change : changed) {
      Unsaved& unsaved = unsaved_[change.id];
      unsaved.item = change.item;
      unsaved.generation = saveGeneration_;
    }
    std::vector<Bid> rows;
    rows.reserve(list_.RowCount());
    for (std::size_t row = 0; row < list_.RowCount(); ++row) {
      rows.push_back(*list_.BidAt(row));
      // How a bid ended is kept over a restart; a warning is found again.
      if (outcomes_.count(rows.back().Id()) == 0) rows.back().note.clear();
    }
    saver_.Save(std::move(rows), list_.defaultMargin, saveGeneration_);
  }
  static std::string SaveFailureText(const std::string& cause) {
    return "Can't save the bid list: " + cause + ". Your last changes are not on disk.";
  }
  // A failure is told once until a save succeeds again (a box, the status
  // line, each changed bid's history); the list stays as the user made it,
  // and the next change or the end tries again.
  void Saved(const BidFileSaver::Result& result) {
    if (leaveBidFileAlone_) return;
    if (result.saved) {
      for (auto it = unsaved_.begin(); it != unsaved_.end();) {
        if (it->second.generation > result.generation) {
          ++it;
          continue;
        }
        if (it->second.told) Note(it->first, it->second.item, "The bid list is saved again.");
        it = unsaved_.erase(it);
      }
      if (result.generation == saveGeneration_ && !saveFailure_.empty()) {
        saveFailure_.clear();
        Changed();
      }
      return;
    }
    const std::string text = SaveFailureText(result.cause);
    if (saveFailure_.empty()) postingUi_.PostErrorBox(text, nullptr);
    if (saveFailure_ != text) {
      saveFailure_ = text;
      Changed();
    }
    NoteUnsaved(text);
  }
  void NoteUnsaved(const std::string& text) {
    for (auto& [id, unsaved] : unsaved_) {
      if (unsaved.told) continue;
      Note(id, unsaved.item, text);
      unsaved.told = true;
    }
  }
  // History only: not news for a notification.
  void Note(std::uint32_t id, std::uint32_t item, const std::string& details) {
    if (!history_) return;
    BidEvent event;
    event.bidId = id;
    event.item = item;
    event.kind = BidEvent::Kind::Warning;
    event.details = details;
    event.localTime = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    history_->Append(event);
  }
  void LeaveBidFileAlone() { leaveBidFileAlone_ = true; }
  // Any thread: the saver has a lock of its own.
  void WaitForSaves() { saver_.Flush(); }
  void KeepHistory(const std::string& path) { history_ = std::make_unique<HistoryLog>(path); }

 private:
  struct Entry {
    std::function<void(Core&)> command;
    std::unique_ptr<SiteRequest> read;
    std::optional<Placement::Report> report;
    bool probe = false;
  };

  void Push(Entry entry) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      inbox_.push_back(std::move(entry));
    }
    wakeUp_.notify_all();
  }

  void Deliver(std::unique_ptr<SiteRequest> request, bool probe = false) {
    Push(Entry{nullptr, std::move(request), std::nullopt, probe});
  }

  void Handle(Entry& entry) {
    if (entry.command) {
      entry.command(*this);
    } else if (entry.read && ForAnotherItem(*entry.read)) {
      if (entry.probe) probeInFlight_ = false;
    } else if (entry.read && !entry.read->succeeded) {
      if (entry.probe) probeInFlight_ = false;
      ReadFailed(*entry.read);
    } else if (entry.read) {
      if (entry.probe) probeInFlight_ = false;
      Sample(entry.read->host, entry.read->dateHeader, entry.read->timing,
             static_cast<std::uint32_t>(entry.read->tag));
      making_[static_cast<std::uint32_t>(entry.read->tag)] = clocks_[entry.read->host].Extra(entry.read->timing);
      readingProbe_ = entry.probe;
      scheduler_.HandleRequestDone(std::move(entry.read));
      readingProbe_ = false;
      Changed();
    } else if (entry.report) {
      HandleReport(*entry.report);
    }
  }

  // A read sent before the bid was given another item: neither its page nor
  // its failure says anything of the new one, whose own read is on its way.
  bool ForAnotherItem(const SiteRequest& request) {
    const Bid* bid = list_.FindBidById(static_cast<std::uint32_t>(request.tag));
    return bid != nullptr && request.item != 0 && request.item != bid->Item();
  }

  // A read that failed: its box as before, and a line in the bid's history.
  void ReadFailed(const SiteRequest& request) {
    const Bid* bid = list_.FindBidById(static_cast<std::uint32_t>(request.tag));
    postingUi_.PostErrorBox(bid == nullptr ? request.error
                                           : request.error + "\n\n" + AuctionLine(bid->Item(), bid->title, request.error));
    unprobed_.insert(static_cast<std::uint32_t>(request.tag));
    if (bid != nullptr) {
      Emit(*bid, BidEvent::Kind::ReadFailed, WithPlainCause(request.error));
      // The final read tells won or lost; nothing is said before it.
      const auto confirm = confirms_.find(bid->Id());
      if (confirm != confirms_.end() && confirm->second.requested && request.timing.sent >= confirm->second.at) {
        confirms_.erase(confirm);
      }
    }
  }

  void HandleReport(const Placement::Report& report) {
    using K = BidEvent::Kind;
    Bid* bid = list_.FindBidById(report.bidId);
    if (bid == nullptr) return;
    const std::string attempt = "attempt " + std::to_string(report.attempt);
    switch (report.kind) {
      case Placement::Report::SetupSent:
        Emit(*bid, K::SetupSent, attempt);
        return;
      case Placement::Report::SetupAnswered:
        Sample(*bid, report.dateHeader, report.timing);
        KeepSetupTime(*bid, report.timing.firstByte - report.timing.sent);
        Emit(*bid, K::SetupAnswered, attempt + ", reply in " + Seconds(report.timing.firstByte - report.timing.sent, 3) + " s");
        return;
      case Placement::Report::SetupFailed:
        Emit(*bid, K::SetupFailed, attempt + ": " + WithPlainCause(report.error));
        return;
      case Placement::Report::KeyFound:
        bid->bidKey = report.key;
        Emit(*bid, K::KeyFound, {});
        SetupProven(*bid);
        return;
      case Placement::Report::KeyMissing:
        Emit(*bid, K::KeyMissing, attempt + ": " + report.error);
        return;
      case Placement::Report::CommitSent:
        committed_.insert(bid->Id());
        unanswered_.insert(bid->Id());
        Emit(*bid, K::CommitSent, "maximum " + FormatTwoDecimals(report.maxBid) + ClockWidth(*bid));
        return;
      case Placement::Report::CommitAnswered:
        unanswered_.erase(bid->Id());
        Sample(*bid, report.dateHeader, report.timing);
        Emit(*bid, K::CommitAnswered, "reply in " + Seconds(report.timing.firstByte - report.timing.sent, 3) + " s" +
                                          (report.answered.empty() ? std::string() : "; " + PlainCause(report.answered)));
        switch (report.reply) {
          case CommitOutcome::Reply::Accepted:
            Emit(*bid, K::Placed, FormatTwoDecimals(report.maxBid) + CommitArrival(*bid, report));
            return;
          case CommitOutcome::Reply::Refused:
            Emit(*bid, K::Refused, report.reason);
            if (!Told(*bid)) NotPlaced(*bid, "Refused by the site: " + report.reason);
            return;
          case CommitOutcome::Reply::Undecided:
            Confirm(*bid, FormatTwoDecimals(report.maxBid) + CommitArrival(*bid, report));
            return;
        }
        return;
      case Placement::Report::LaneClosed:
        if (bid->account != nullptr) {
          auto& idles = idleCloses_[bid->account->Profile().URL];
          idles.push_back(report.idle);
          if (idles.size() > kIdleClosesKept) idles.pop_front();
        }
        return;
      case Placement::Report::Finished:
        unanswered_.erase(bid->Id());
        if (report.committed || report.abandoned) return;
        if (report.commitSent) {
          Emit(*bid, K::CommitFailed,
               (report.error.empty() ? std::string("no reply") : WithPlainCause(report.error)) +
                   (Told(*bid) ? std::string() : "; the item page will tell"));
          Confirm(*bid, FormatTwoDecimals(bid->MaxBid()));
          return;
        }
        // Not placed only once no try is left: before the moment the last
        // one is still to come, and a placement since replaced has none.
        if (bid->status == BidStatus::Watching) return;
        if (placements_.count(bid->Id()) != 0 && placements_[bid->Id()]->Serial() != report.placement) return;
        Emit(*bid, K::Failed, report.error.empty() ? "The bid was not placed" : report.error);
        NotPlaced(*bid, "Not placed: " + (report.error.empty() ? std::string("the site was not asked")
                                                                : PlainCause(report.error)));
        return;
    }
  }

  // An error's text as it stands, then its cause in plain words.
  static std::string WithPlainCause(std::string error) {
    // The client's texts end with a line break, which the line would keep
    // as a blank before the cause.
    while (!error.empty() && std::isspace(static_cast<unsigned char>(error.back()))) error.pop_back();
    const std::string plain = PlainCause(error);
    return plain == error ? error : error + " (" + plain + ")";
  }

  // A bid whose placement is over without a bid of ours in: it leaves
  // Waiting at once (nothing the auction does now concerns it), and its
  // Note says why. The Ended line lets a later run know it was told.
  void NotPlaced(Bid& bid, std::string note) {
    confirms_.erase(bid.Id());
    bid.note = std::move(note);
    outcomes_.insert(bid.Id());
    bid.status = BidStatus::Ended;
    seen_[bid.Id()] = bid.status;
    Emit(bid, BidEvent::Kind::Ended, bid.note);
    Changed();
    Save({{bid.Id(), bid.Item()}});
  }

  // A commit whose reply decided nothing: its item page is read a moment
  // later, when the site has surely recorded whatever it took.
  void Confirm(const Bid& bid, std::string placed) {
    if (Told(bid)) return;  // the auction's end came first and told it
    confirms_[bid.Id()] = Confirmation{clock_.NowMicros() + kConfirmAfter, false, std::move(placed)};
  }

  void RequestConfirmations(std::int64_t now) {
    for (auto it = confirms_.begin(); it != confirms_.end();) {
      Bid* bid = list_.FindBidById(it->first);
      if (bid == nullptr) {
        it = confirms_.erase(it);
        continue;
      }
      if (!it->second.requested && now >= it->second.at) {
        it->second.requested = true;
        scheduler_.RequestRead(*bid);
        Changed();
      }
      ++it;
    }
  }

  // The first page of the bid sent after its confirmation was asked for.
  void ConfirmByPage(Bid& bid, const SiteRequest& request) {
    using K = BidEvent::Kind;
    const auto found = confirms_.find(bid.Id());
    if (found == confirms_.end() || !found->second.requested || request.timing.sent < found->second.at) return;
    const std::string placed = std::move(found->second.placed);
    confirms_.erase(found);
    switch (CommitOutcome::JudgeByPage(bid)) {
      case CommitOutcome::Page::Leading:
        Emit(bid, K::Leading, placed);
        return;
      case CommitOutcome::Page::OutbidAtOnce:
        Emit(bid, K::OutbidAtOnce, bid.currentBid + ", high bidder " + bid.highBidder);
        bid.note = "Outbid at once (" + bid.currentBid + ")";
        outcomes_.insert(bid.Id());
        Changed();
        return;
      case CommitOutcome::Page::NotRecorded:
        Emit(bid, K::NotRecorded,
             "price " + (bid.currentBid.empty() ? std::string("unknown") : bid.currentBid) + ", high bidder " +
                 (bid.highBidder.empty() ? std::string("none") : bid.highBidder));
        NotPlaced(bid, "Not placed: the site did not record the bid");
        return;
    }
  }

  // ", the commit arrived between 1.7 and 1.9 s before the end": measured
  // from its own exchange (it reached the site no sooner than the least
  // one-way time after it left, and no later than that before its reply
  // came), on the site clock's bounds; else by the whole seconds of the
  // reply's Date.
  std::string CommitArrival(const Bid& bid, const Placement::Report& report) const {
    const SiteClock* clock = ClockOf(bid);
    const ExchangeTiming& timing = report.timing;
    if (clock != nullptr && clock->Precise() && timing.sent != 0 && timing.firstByte >= timing.sent) {
      const auto [soonest, latest] = clock->Reached(timing);
      const std::int64_t end = bid.endTime * kSecond;
      // Rounded outwards, so that the bounds stay true.
      const std::int64_t most = end - clock->EarliestSiteMicrosAt(soonest);
      const std::int64_t least = end - clock->LatestSiteMicrosAt(latest);
      return ", the commit arrived between " + Seconds(FloorTenth(least), 1) + " and " +
             Seconds(-FloorTenth(-most), 1) + " s before the end";
    }
    SiteTime date = 0;
    if (times_.ParseSiteTime(report.dateHeader, date)) {
      return ", the commit arrived about " + std::to_string(bid.endTime - date) + " s before the end";
    }
    return {};
  }

  // ", site clock known to 0.042 s": how sure the commit's timing was.
  std::string ClockWidth(const Bid& bid) const {
    const SiteClock* clock = ClockOf(bid);
    if (clock == nullptr || !clock->Precise()) return ", site clock to the whole second";
    return ", site clock known to " + Seconds(clock->Width(), 3) + " s";
  }

  static std::int64_t FloorTenth(std::int64_t micros) {
    constexpr std::int64_t kTenth = kSecond / 10;
    return (micros / kTenth - (micros % kTenth < 0 ? 1 : 0)) * kTenth;
  }

  static std::string Seconds(std::int64_t micros, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(micros) / kSecond);
    return text;
  }

  const SiteClock* ClockOf(const Bid& bid) const {
    if (bid.account == nullptr) return nullptr;
    const auto found = clocks_.find(bid.account->Profile().URL);
    return found != clocks_.end() ? &found->second : nullptr;
  }

  void Sample(const Bid& bid, const std::string& dateHeader, const ExchangeTiming& timing) {
    if (bid.account != nullptr) Sample(bid.account->Profile().URL, dateHeader, timing, bid.Id());
  }

  // Told of a sleep, the bids wait for the wake; a sleep that never came
  // holds them no longer than a minute awake.
  bool Asleep() {
    if (asleepSince_ && std::chrono::steady_clock::now() - asleepTold_ > kSleepThatNeverCame) asleepSince_.reset();
    return asleepSince_.has_value();
  }

  // The suspended time grew since the last look: the computer slept in
  // between, whether or not logind's signal has come (or ever will).
  void NoticeSuspend() {
    const std::int64_t now = clock_.NowMicros();
    const std::int64_t suspended = clock_.SuspendedMicros();
    if (lookedAt_ && suspended - suspendedAt_ >= kSuspendSeen) {
      Wake(asleepSince_ ? std::min(*asleepSince_, *lookedAt_) : *lookedAt_, now);
    }
    lookedAt_ = now;
    suspendedAt_ = suspended;
  }

  // Only a moment that fell between the sleep and the wake was missed by
  // it; a bid whose commit can still arrive goes now.
  void Wake(std::int64_t from, std::int64_t to) {
    asleepSince_.reset();
    for (std::size_t row = 0; row < list_.RowCount(); ++row) {
      Bid& bid = *list_.BidAt(row);
      if (bid.status != BidStatus::Watching || scheduler_.Placed(bid.Id())) continue;
      const std::optional<std::int64_t> moment = Moment(bid);
      if (!moment || *moment < from || *moment > to || LastLeave(bid) > to) continue;
      Retire(bid.Id());
      NotPlaced(bid, kMissedAsleep);
    }
    RefreshWatching();
  }

  // One step of a bid's life, to the history log and the hook.
  void Emit(const Bid& bid, BidEvent::Kind kind, std::string details) {
    if (!history_ && !hooks_.bidEvent) return;
    BidEvent event;
    event.bidId = bid.Id();
    event.item = bid.Item();
    event.kind = kind;
    // One line each: a message's line breaks and tabs become blanks.
    for (char& c : details) {
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    while (!details.empty() && details.back() == ' ') details.pop_back();
    event.details = std::move(details);
    event.localTime = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    if (const SiteClock* clock = ClockOf(bid); clock != nullptr && clock->Known()) {
      event.siteTime = clock->SiteMicrosAt(clock_.NowMicros());
    }
    if (history_) history_->Append(event);
    if (hooks_.bidEvent) hooks_.bidEvent(event);
  }

  // Statuses as last seen: a bid that reaches its end is told once, and a
  // win cancels the rest of its group.
  void NoteEnds() {
    using K = BidEvent::Kind;
    std::map<std::uint32_t, BidStatus> now;
    std::vector<std::uint32_t> won;
    for (std::size_t row = 0; row < list_.RowCount(); ++row) {
      Bid& bid = *list_.BidAt(row);
      now[bid.Id()] = bid.status;
      if (bid.status >= BidStatus::AwaitingResult && !bid.note.empty() && outcomes_.count(bid.Id()) == 0) {
        bid.note.clear();  // what might have made it fail is moot once it is over
        Changed();
      }
      const auto before = seen_.find(bid.Id());
      const BidStatus was = before != seen_.end() ? before->second : BidStatus::Unknown;
      if (was == bid.status) continue;
      if (was == BidStatus::Unknown && (bid.status == BidStatus::Won || bid.status == BidStatus::Ended) &&
          ToldBefore(bid)) {
        // An end told in an earlier run: not told again at every start.
        if (bid.status == BidStatus::Won && !bid.group.empty()) won.push_back(bid.Id());
        const auto told = toldBefore_->find(std::to_string(bid.Item()));
        if (bid.status == BidStatus::Won) {
          SetOutcome(bid, "Won");
        } else if (told != toldBefore_->end() && told->second == "Lost") {
          SetOutcome(bid, LostNote(bid));
        }
        continue;
      }
      const std::string price = "price " + (bid.currentBid.empty() ? std::string("unknown") : bid.currentBid);
      const std::string bidder = ", high bidder " + (bid.highBidder.empty() ? std::string("none") : bid.highBidder);
      if (bid.status == BidStatus::Won) {
        SetOutcome(bid, "Won");
        Emit(bid, K::Won, price);
        if (!bid.group.empty()) won.push_back(bid.Id());
      } else if (bid.status == BidStatus::Ended) {
        const bool placed = was == BidStatus::BidPlaced || was == BidStatus::AwaitingResult;
        // A Note from the bid file was told in the run that wrote it.
        const bool toldBefore = was == BidStatus::Unknown && outcomes_.count(bid.Id()) != 0;
        // Ended at its first read, with no try of this run: a bid of the
        // list from before, whose moment passed while the program was not
        // running (one added this run to an ended auction had no moment).
        // A commit not yet answered, or whose page was still to be read:
        // the final page decides. Another bidder below the maximum means
        // the site never took the bid, which lost nothing to anyone.
        if (placed && (unanswered_.count(bid.Id()) != 0 || confirms_.count(bid.Id()) != 0) &&
            CommitOutcome::JudgeByPage(bid) == CommitOutcome::Page::NotRecorded) {
          Emit(bid, K::NotRecorded, price + bidder);
          NotPlaced(bid, "Not placed: the site did not record the bid");
          continue;
        }
        if (placed) {
          SetOutcome(bid, LostNote(bid));
        } else if (was == BidStatus::Unknown && added_.count(bid.Id()) == 0 && !scheduler_.Placed(bid.Id()) &&
                   outcomes_.count(bid.Id()) == 0) {  // an outcome kept from before stands
          SetOutcome(bid, "Missed: Quorrel was not running at the moment");
        }
        Emit(bid, placed ? K::Lost : K::Ended, placed || toldBefore || bid.note.empty() ? price + bidder : bid.note);
      }
    }
    seen_ = std::move(now);
    for (const std::uint32_t id : won) CancelGroup(id);
  }

  // Over, and its end told: what the commit's reply or its page says
  // later changes nothing.
  bool Told(const Bid& bid) const {
    return (bid.status == BidStatus::Won || bid.status == BidStatus::Ended) && outcomes_.count(bid.Id()) != 0;
  }

  void SetOutcome(Bid& bid, std::string note) {
    outcomes_.insert(bid.Id());
    if (bid.note == note) return;
    bid.note = std::move(note);
    Changed();
    Save({{bid.Id(), bid.Item()}});  // bids.xml keeps it over a restart
  }

  static std::string LostNote(const Bid& bid) {
    if (bid.highBidder.empty()) return "Lost: the item page shows no high bidder";
    return "Lost: outbid by " + bid.highBidder + (bid.currentBid.empty() ? std::string() : " at " + bid.currentBid);
  }

  // The same end told in an earlier run (a different one is news).
  bool ToldBefore(const Bid& bid) {
    if (!history_) return false;
    if (!toldBefore_) toldBefore_ = HistoryLog::LastResults(history_->Path());
    const auto told = toldBefore_->find(std::to_string(bid.Item()));
    if (told == toldBefore_->end()) return false;
    return bid.status == BidStatus::Won ? told->second == "Won" : told->second != "Won";
  }

  // Once the group has its wins, every bid of it that has not gone is
  // cancelled: it stays in the list, and a placement being prepared for it
  // is given up. The Note names the win that made the number.
  void CancelGroup(std::uint32_t wonId) {
    const Bid* winner = list_.FindBidById(wonId);
    if (winner == nullptr) return;
    const std::string group = winner->group;
    const std::uint32_t wonItem = winner->Item();
    std::int32_t wins = 0;
    for (std::size_t row = 0; row < list_.RowCount(); ++row) {
      const Bid& bid = *list_.BidAt(row);
      if (bid.group == group && bid.status == BidStatus::Won) ++wins;
    }
    if (wins < winner->groupWins) return;
    std::vector<Change> cancelled;
    for (std::size_t row = 0; row < list_.RowCount(); ++row) {
      Bid& bid = *list_.BidAt(row);
      if (bid.Id() == wonId || bid.group != group) continue;
      if (bid.status != BidStatus::Unknown && bid.status != BidStatus::Watching) continue;
      if (scheduler_.Placed(bid.Id())) continue;
      Retire(bid.Id());
      bid.status = BidStatus::Cancelled;
      seen_[bid.Id()] = bid.status;
      SetOutcome(bid, "Cancelled: " + (winner->title.empty() ? std::string() : winner->title + " ") + "(item " +
                          std::to_string(wonItem) + ") of the group was won");
      Emit(bid, BidEvent::Kind::Cancelled,
           "item " + std::to_string(wonItem) + " of group " + group + " was won" +
               (wins > 1 ? ", win " + std::to_string(wins) + " of " + std::to_string(winner->groupWins) : std::string()));
      Changed();
      cancelled.push_back({bid.Id(), bid.Item()});
    }
    // At once, not at the end: a run that ends without saving must not
    // bring them back as live bids.
    if (!cancelled.empty()) Save(cancelled);
  }

  // A reply's Date, for the exchange of bid `from`: a reset is told in the
  // history of the bid whose moment comes first, or, with none to come, of
  // that bid.
  void Sample(const std::string& host, const std::string& dateHeader, const ExchangeTiming& timing,
              std::uint32_t from) {
    SiteTime date = 0;
    if (timing.sent == 0 || !times_.ParseSiteTime(dateHeader, date)) return;
    SiteClock& clock = clocks_[host];
    const int resets = clock.Resets();
    const Bid* nearest = NearestOn(host);
    clock.AddReply(date, timing, nearest == nullptr || !MomentNear(*nearest));
    const Bid* told = nearest != nullptr ? nearest : list_.FindBidById(from);
    if (clock.Resets() != resets && told != nullptr) {
      Emit(*told, BidEvent::Kind::ClockReset, "the site's clock moved; its estimate starts again");
    }
  }

  // The live bid on this host whose moment comes first.
  const Bid* NearestOn(const std::string& host) const {
    const Bid* nearest = nullptr;
    std::int64_t first = kNever;
    for (std::size_t row = 0; row < list_.RowCount(); ++row) {
      const Bid* bid = list_.BidAt(row);
      if (bid->account == nullptr || bid->account->Profile().URL != host) continue;
      const bool placing = placements_.count(bid->Id()) != 0 && !placements_.at(bid->Id())->Done();
      if (bid->status != BidStatus::Watching && !placing) continue;
      const std::optional<std::int64_t> moment = Moment(*bid);
      const std::int64_t at = placing ? std::numeric_limits<std::int64_t>::min() : moment.value_or(kNever);
      if (nearest == nullptr || at < first) {
        nearest = bid;
        first = at;
      }
    }
    return nearest;
  }

  // The estimate holds still while a bid's commit is being timed by it.
  bool MomentNear(const Bid& bid) const {
    if (placements_.count(bid.Id()) != 0 && !placements_.at(bid.Id())->Done()) return true;
    const std::optional<std::int64_t> moment = Moment(bid);
    return moment && *moment - clock_.NowMicros() < kClockSteady;
  }

  // The pass once a second, the start-up refresh, and every bid whose
  // moment, or whose setup's time, has come.
  void Step() {
    const std::int64_t now = clock_.NowMicros();
    if (started_ && now >= refreshAllAt_) {
      refreshAllAt_ = kNever;
      RefreshAll();
    }
    if (started_ && now >= nextTick_) {
      nextTick_ = std::max(nextTick_ + kSecond, now + kSecond / 2);
      if (hooks_.passBegin) hooks_.passBegin();
      scheduler_.TickAll();
      if (hooks_.passEnd) hooks_.passEnd();
    }
    if (started_ && !Asleep()) Plan(clock_.NowMicros());
    RequestConfirmations(clock_.NowMicros());
    Reap();
    if (dirty_ && (clock_.NowMicros() - published_ >= kPublishEvery || InboxEmpty())) PublishNow();
  }

  void Plan(std::int64_t now) {
    nextMoment_ = kNever;
    // The probe reads the page the site makes fastest of the bids due soon.
    const Bid* probeWith = nullptr;
    std::int64_t probeMaking = kNever;
    std::int64_t soonest = kNever;
    BidList::Hold hold(list_);
    for (std::size_t row = 0; row < list_.RowCount(); ++row) {
      Bid* bid = list_.BidAt(row);
      if (bid->status != BidStatus::Watching) continue;
      const std::optional<std::int64_t> moment = Moment(*bid);
      if (!moment) continue;
      soonest = std::min(soonest, *moment);
      if (*moment - now < kProbeHorizon && unprobed_.count(bid->Id()) == 0) {
        const auto making = making_.find(bid->Id());
        const std::int64_t took = making != making_.end() ? making->second : 0;
        if (took < probeMaking) {
          probeMaking = took;
          probeWith = bid;
        }
      }
      const std::int64_t setupAt = *moment - Lead(*bid);
      if (now < setupAt) CheckAhead(*bid, *moment - now);
      if (now >= setupAt && placements_.count(bid->Id()) == 0 && !scheduler_.Placed(bid->Id())) {
        StartPlacement(*bid, *moment);
      }
      if (now >= *moment) {
        scheduler_.Tick(*bid);  // the moment: the scheduler commits it
        if (!list_.IsRetired(bid)) ShowRow(row);
        continue;
      }
      nextMoment_ = std::min(nextMoment_, placements_.count(bid->Id()) ? *moment : std::min(*moment, setupAt));
    }
    if (probeWith != nullptr) Probe(*probeWith, now, soonest);
  }

  // When the bid's commit must leave: on the site clock's estimate where it
  // is narrow enough, else by the whole-second count. Reckoned for a new
  // connection: whether the setup's is still open is known only then, and
  // the placement waits the round trip it saves (KeptWait).
  std::optional<std::int64_t> Moment(const Bid& bid) const {
    if (!bid.readTime || bid.account == nullptr) return std::nullopt;
    const auto clock = clocks_.find(bid.account->Profile().URL);
    if (clock != clocks_.end() && clock->second.Precise()) {
      return clock->second.LocalTimeOf(bid.endTime - bid.Margin()) - clock->second.ArrivalDelay(false);
    }
    return *bid.readTime + (std::int64_t{bid.secondsLeftAtRead} - bid.Margin()) * kSecond;
  }

  // The check before the moment: once when the bid comes within the first
  // check's lead, and again within the last's (once only for a bid that
  // came into both at once).
  void CheckAhead(const Bid& bid, std::int64_t left) {
    if (left > kFirstCheck || checks_.count(bid.Id()) != 0) return;
    int& done = checked_[bid.Id()];
    const int due = left <= kLastCheck ? 2 : 1;
    if (done >= due) return;
    done = due;
    // One rehearsal a bid, unless it failed; none so close to the setup
    // that the two might meet (a site may keep only the latest key).
    const bool rehearse = rehearsed_.count(bid.Id()) == 0 && left - Lead(bid) > kRehearsalRoom;
    checks_[bid.Id()] = std::make_unique<PreMomentCheck>(
        client_, postingUi_, signIns_, bid, logsFolder_, rehearse, [this](std::unique_ptr<PreMomentCheck::Findings> findings) {
          // The page first, as any read: the findings are judged on it.
          std::shared_ptr<PreMomentCheck::Findings> shared(std::move(findings));
          if (shared->page && shared->page->succeeded) Deliver(std::move(shared->page));
          Post([shared](Core& core) { core.Checked(*shared); });
        });
  }

  void Checked(const PreMomentCheck::Findings& findings) {
    Bid* bid = list_.FindBidById(findings.bidId);
    if (bid == nullptr || bid->status != BidStatus::Watching) return;
    if (findings.rehearsal) Rehearsed(*bid, *findings.rehearsal);
    std::string note;
    for (const std::string& reason : PreMomentCheck::Reasons(*bid, list_.AccountRecord(), findings)) {
      note += (note.empty() ? "" : "; ") + reason;
    }
    const bool warned = !bid->note.empty();
    bid->note = note;
    if (!note.empty()) Warn(*bid);
    if (note.empty() && warned) Emit(*bid, BidEvent::Kind::WarningGone, "the check finds nothing wrong now");
    Changed();
  }

  void Warn(const Bid& bid) { Emit(bid, BidEvent::Kind::Warning, bid.note); }

  // A rehearsal's setup time counts as the placement's would: a slow site's
  // setup starts earlier.
  void Rehearsed(const Bid& bid, const BidSetup& rehearsal) {
    if (rehearsal.Answered()) {
      Sample(bid, rehearsal.dateHeader, rehearsal.timing);
      KeepSetupTime(bid, rehearsal.Took());
    }
    if (rehearsal.outcome == BidSetup::Outcome::Key) {
      rehearsed_.insert(bid.Id());
      Emit(bid, BidEvent::Kind::Rehearsed, "key found, reply in " + Seconds(rehearsal.Took(), 3) + " s; nothing was bid");
    } else {
      Emit(bid, BidEvent::Kind::Rehearsed, "no bid: " + WithPlainCause(rehearsal.error));
    }
  }

  void KeepSetupTime(const Bid& bid, std::int64_t took) {
    if (bid.account == nullptr) return;
    auto& times = setupTimes_[bid.account->Profile().URL];
    times.push_back(took);
    if (times.size() > kSetupTimesKept) times.pop_front();
  }

  // The real setup found its key: what a failed rehearsal warned of is
  // gone, and the note keeps any other reason.
  void SetupProven(Bid& bid) {
    const std::size_t at = bid.note.find(PreMomentCheck::kRehearsalFailed);
    if (at == std::string::npos || outcomes_.count(bid.Id()) != 0) return;
    std::size_t end = bid.note.find("; ", at);
    end = end == std::string::npos ? bid.note.size() : end + 2;
    bid.note.erase(at, end - at);
    if (bid.note.size() >= 2 && bid.note.compare(bid.note.size() - 2, 2, "; ") == 0) bid.note.resize(bid.note.size() - 2);
    if (bid.note.empty()) {
      Emit(bid, BidEvent::Kind::WarningGone, "the bid setup found its key");
    } else {
      Warn(bid);
    }
    Changed();
  }

  std::int64_t Lead(const Bid& bid) const {
    const auto clock = bid.account ? clocks_.find(bid.account->Profile().URL) : clocks_.end();
    const std::int64_t exchange =
        clock != clocks_.end() ? 2 * clock->second.ArrivalDelay(false) : 2 * kSecond;
    std::int64_t setup = kUnmeasuredSetup;
    if (bid.account != nullptr) {
      const auto times = setupTimes_.find(bid.account->Profile().URL);
      if (times != setupTimes_.end() && !times->second.empty()) {
        setup = *std::max_element(times->second.begin(), times->second.end());
      }
    }
    return kSetupLead + 4 * exchange + 2 * setup;
  }

  // The last local time at which a commit leaving still arrives before the
  // end: on the site clock's estimate, else by the whole seconds of the
  // read (the end comes no sooner).
  std::int64_t LastLeave(const Bid& bid) const {
    const SiteClock* clock = ClockOf(bid);
    const std::int64_t arrival = clock != nullptr && clock->Known() ? clock->ArrivalDelay(false) : 0;
    if (clock != nullptr && clock->Precise()) return clock->LocalTimeOf(bid.endTime) - arrival;
    if (!bid.readTime) return clock_.NowMicros();
    return *bid.readTime + std::int64_t{bid.secondsLeftAtRead} * kSecond - arrival;
  }

  void StartPlacement(const Bid& bid, std::int64_t commitBy, int tries = 2) {
    Placement::Times times;
    times.commitBy = commitBy;
    times.lastLeave = LastLeave(bid);
    times.tries = tries;
    // The commit's connection is opened again by the page the site makes
    // fastest (the bid's own may take longer than there is time for): a
    // read on a new connection, with room for a slow one.
    const Bid* quickest = QuickestPageOn(bid);
    const auto making = making_.find(quickest->Id());
    times.lanePage = ItemPageReader::MakeRequest(*quickest);
    const SiteClock* clock = ClockOf(bid);
    times.pageRead = 2 * (clock != nullptr ? clock->ArrivalDelay(false) : kSecond) +
                     (making != making_.end() ? making->second : 0);
    times.keptWait = KeptWait(bid);
    if (bid.account != nullptr) {
      const auto idles = idleCloses_.find(bid.account->Profile().URL);
      if (idles != idleCloses_.end() && !idles->second.empty()) {
        times.idleClose = *std::min_element(idles->second.begin(), idles->second.end());
      }
    }
    // A check still under way says nothing the placement will not, and its
    // rehearsal must not meet the real setup.
    if (const auto check = checks_.find(bid.Id()); check != checks_.end()) check->second->Abandon();
    placements_[bid.Id()] = std::make_unique<Placement>(
        client_, postingUi_, clock_, bid, times,
        [this](Placement::Report report) { Push(Entry{nullptr, nullptr, std::move(report), false}); });
  }

  // Of the live bids on the bid's site, the one whose page the site made
  // fastest when last read; the bid itself when none is known faster.
  const Bid* QuickestPageOn(const Bid& bid) const {
    const Bid* quickest = &bid;
    const auto own = making_.find(bid.Id());
    std::int64_t least = own != making_.end() ? own->second : kNever;
    if (bid.account == nullptr) return quickest;
    for (std::size_t row = 0; row < list_.RowCount(); ++row) {
      const Bid* other = list_.BidAt(row);
      if (other->account == nullptr || other->account->Profile().URL != bid.account->Profile().URL) continue;
      if (other->status != BidStatus::Watching || unprobed_.count(other->Id()) != 0) continue;
      const auto making = making_.find(other->Id());
      if (making != making_.end() && making->second < least) {
        least = making->second;
        quickest = other;
      }
    }
    return quickest;
  }

  // A bid edited, or its account changed, while a placement may be under
  // way: the placement takes the new values, or a new one starts (with the
  // moment come, at once). False when the commit has left: the bid keeps
  // what was bid.
  bool Renew(Bid& bid, const Bid& wanted) {
    const std::uint32_t id = bid.Id();
    const auto found = placements_.find(id);
    if (found == placements_.end()) {
      if (committed_.count(id) != 0) return false;
    } else {
      switch (found->second->Update(wanted)) {
        case Placement::Change::Left:
          return false;
        case Placement::Change::Renewed:
          retired_.push_back(std::move(found->second));
          placements_.erase(found);
          break;
        case Placement::Change::Taken:
          break;
      }
    }
    // Placed at the moment but not committed: the scheduler places it
    // again at the moment as it now is, which may have come already.
    if (bid.status == BidStatus::BidPlaced) {
      bid.status = BidStatus::Watching;
      scheduler_.ForgetPlacement(id);
    }
    return true;
  }

  // A placement whose bid went: given up unless its commit is on its way,
  // and kept until its thread is done.
  void Retire(std::uint32_t id) {
    const auto found = placements_.find(id);
    if (found == placements_.end()) return;
    found->second->AbandonUnlessCommitted();
    retired_.push_back(std::move(found->second));
    placements_.erase(found);
  }

  void Reap() {
    std::erase_if(checks_, [](const auto& entry) { return entry.second->Finished(); });
    std::erase_if(retired_, [](const std::unique_ptr<Placement>& p) { return p->Done(); });
    for (auto it = placements_.begin(); it != placements_.end();) {
      Bid* bid = list_.FindBidById(it->first);
      const bool over = bid == nullptr || (bid->status != BidStatus::Watching && it->second->Done());
      if (over && it->second->Done()) {
        if (it->second->CommitSent()) committed_.insert(it->first);
        it = placements_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // One read at a chosen fraction of a second, to narrow the site clock;
  // and, before a moment, one every little while to keep the round trip
  // fresh: slow setups and slow pages alone would leave the commit aimed
  // by their times.
  void Probe(const Bid& bid, std::int64_t now, std::int64_t soonest) {
    if (probeInFlight_ || bid.account == nullptr) return;
    const std::string& host = bid.account->Profile().URL;
    SiteClock& clock = clocks_[host];
    const auto making = making_.find(bid.Id());
    std::optional<std::int64_t> sendAt =
        clock.ProbeSendTime(now + 20'000, making != making_.end() ? making->second : 0);
    const auto last = lastProbes_.find(host);
    if (!sendAt && clock.Known() && soonest - now < kClockSteady &&
        (last == lastProbes_.end() || now - last->second >= SiteClock::kRecent / 2)) {
      sendAt = now + 20'000;
    }
    if (!sendAt) return;
    probeInFlight_ = true;
    lastProbes_[host] = *sendAt;
    std::shared_ptr<SiteRequest> request = ItemPageReader::MakeRequest(bid);
    probe_ = std::jthread([this, request, at = *sendAt](std::stop_token stop) {
      std::mutex m;
      std::condition_variable_any sleeper;
      std::unique_lock<std::mutex> guard(m);
      for (std::int64_t left = at - clock_.NowMicros(); left > 0 && !stop.stop_requested();
           left = at - clock_.NowMicros()) {
        sleeper.wait_for(guard, stop, std::chrono::microseconds(std::min(left, kSecond)),
                         [] { return false; });
      }
      if (stop.stop_requested()) return;
      auto owned = std::make_unique<SiteRequest>(*request);
      ExchangeOptions options;
      options.waitForBox = false;
      options.abandon = &probeAbandon_;
      // A failure is the bid's: its box names the auction, as a read's does.
      options.error = &owned->error;
      if (client_.Fetch(*owned, options)) {
        ItemPageReader::SearchItemPage(*owned);
        Deliver(std::move(owned), true);
      } else if (!owned->error.empty()) {
        Deliver(std::move(owned), true);
      } else {
        Post([](Core& core) { core.probeInFlight_ = false; });
      }
    });
  }

  // SiteOperations
  bool MomentReached(const Bid& bid, std::int64_t now) override {
    if (Asleep()) return false;  // the wake decides
    if (bid.secondsLeft < 0) return true;  // whatever the estimate says
    const auto clock = bid.account ? clocks_.find(bid.account->Profile().URL) : clocks_.end();
    if (clock == clocks_.end() || !clock->second.Precise()) return bid.secondsLeft <= bid.Margin();
    const std::optional<std::int64_t> moment = Moment(bid);
    return moment && now >= *moment;
  }
  bool RequestItemPage(Bid& bid) override {
    bid.refreshWanted = false;
    bid.dataFresh = false;
    // The read of the bid nearest its moment goes first; a bid never read
    // may be the nearest of all.
    const std::int64_t now = clock_.NowMicros();
    std::int64_t urgency = now;
    if (bid.status == BidStatus::Watching || bid.status == BidStatus::BidPlaced) {
      if (const auto moment = Moment(bid)) urgency = std::max(now, *moment);
    }
    reads_.Queue(ItemPageReader::MakeRequest(bid), urgency);
    return true;
  }
  bool ApplyItemPage(Bid& bid, const SiteRequest& request) override {
    const BidStatus was = bid.status;
    // The user may read a won or ended bid again; what it says of the
    // auction is shown, but the result stands, and a failed read (a site
    // that no longer knows the item) takes nothing from it.
    std::optional<Bid> result;
    if (was == BidStatus::Won || was == BidStatus::Ended) result = bid;
    report_.TakeLastText();
    const bool fresh = reader_.ApplyItemPage(bid, request);
    if (result && !fresh) {
      bid = *result;
      bid.dataFresh = true;
    }
    if (result || was == BidStatus::Cancelled) bid.status = was;  // nothing a page says undoes it
    // A page that fails is not probed again, once a second, each time with
    // its report; the bid's own reads still tell when it is back.
    if (fresh) {
      unprobed_.erase(bid.Id());
    } else {
      unprobed_.insert(bid.Id());
    }
    if (fresh) {
      const bool final = was == BidStatus::AwaitingResult && bid.secondsLeftAtRead <= 0;
      const std::string seen = "price " + (bid.currentBid.empty() ? std::string("unknown") : bid.currentBid) +
                               ", high bidder " + (bid.highBidder.empty() ? std::string("none") : bid.highBidder);
      // The clock's probes read the page every second before the moment:
      // only what they find changed is worth a line.
      std::string& logged = lastRead_[bid.Id()];
      if (readingProbe_ && !final && seen == logged) return fresh;
      logged = seen;
      Emit(bid, final ? BidEvent::Kind::FinalRead : BidEvent::Kind::Read,
           seen + ", " + std::to_string(bid.secondsLeftAtRead) + " s left");
      ConfirmByPage(bid, request);
    } else if (bid.status == BidStatus::Invalid) {
      Emit(bid, BidEvent::Kind::ReadFailed, "The site does not know this item");
    } else {
      const std::string cause = report_.TakeLastText();
      Emit(bid, BidEvent::Kind::ReadFailed, cause.empty() ? "The item page could not be read" : cause);
    }
    return fresh;
  }
  bool PlaceBid(Bid& bid) override {
    if (hooks_.placing) hooks_.placing(bid.Item());
    auto& placement = placements_[bid.Id()];
    // One that gave up without a key has a last try now.
    if (placement && placement->Done() && !placement->CommitSent()) {
      retired_.push_back(std::move(placement));
    }
    if (!placement) StartPlacement(bid, clock_.NowMicros(), 1);
    placement->Go(KeptWait(bid));
    Changed();
    return true;
  }

  std::int64_t KeptWait(const Bid& bid) const {
    if (bid.account == nullptr) return 0;
    const auto clock = clocks_.find(bid.account->Profile().URL);
    if (clock == clocks_.end() || !clock->second.Precise()) return 0;
    return clock->second.ArrivalDelay(false) - clock->second.ArrivalDelay(true);
  }

  // BidListDisplay
  void ShowRow(std::size_t) override { Changed(); }
  void SortRows() override {
    const int column = sort_.Column();
    const bool descending = sort_.Descending();
    if (sort_.Order() != 0) {
      list_.SortRows([column, descending](const Bid& a, const Bid& b) {
        return BidColumns::GoesBefore(a, b, column, descending);
      });
    }
    Changed();
  }

  void Changed() { dirty_ = true; }

  bool InboxEmpty() const {
    std::lock_guard<std::mutex> guard(lock_);
    return inbox_.empty();
  }

 public:
  // A snapshot for the windows now (and the observer told).
  void PublishNow() {
    auto snapshot = std::make_shared<EngineSnapshot>();
    snapshot->account = list_.AccountRecord();
    snapshot->defaultMargin = list_.defaultMargin;
    snapshot->saveFailure = saveFailure_;
    snapshot->due = Due(clock_.NowMicros());
    const std::int64_t wall = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch()).count();
    for (const auto& [host, clock] : clocks_) {
      if (clock.Known()) {
        snapshot->siteClocks.push_back({host, clock.SiteMicrosAt(clock_.NowMicros()) - wall, clock.Width()});
      }
    }
    snapshot->rows.reserve(list_.RowCount());
    for (std::size_t row = 0; row < list_.RowCount(); ++row) {
      snapshot->rows.push_back(*list_.BidAt(row));
      snapshot->rows.back().account = &snapshot->account;
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      snapshot->revision = snapshot_ ? snapshot_->revision + 1 : 1;
      snapshot_ = std::move(snapshot);
    }
    dirty_ = false;
    published_ = clock_.NowMicros();
    observer_.EngineChanged();
  }

 private:
  // The bids the computer must stay awake for: moments within the window,
  // ends not yet read.
  std::optional<EngineSnapshot::Due> Due(std::int64_t now) const {
    std::optional<EngineSnapshot::Due> due;
    for (std::size_t row = 0; row < list_.RowCount(); ++row) {
      const Bid& bid = *list_.BidAt(row);
      const bool waiting = bid.status == BidStatus::BidPlaced || bid.status == BidStatus::AwaitingResult;
      if (bid.status != BidStatus::Watching && !waiting) continue;
      const std::optional<std::int64_t> moment = bid.status == BidStatus::Watching ? Moment(bid) : std::nullopt;
      if (!waiting && (!moment || *moment - now > kDueWindow)) continue;
      const std::int64_t end =
          bid.readTime ? *bid.readTime + std::int64_t{bid.secondsLeftAtRead} * kSecond + kFinalReadTime : now;
      if (!due) due = EngineSnapshot::Due{bid.Item(), moment.value_or(now), std::max(end, now)};
      if (moment && (*moment < due->moment || due->moment <= now)) {
        due->item = bid.Item();
        due->moment = *moment;
      }
      due->until = std::max({due->until, end, now});
    }
    return due;
  }

  std::int64_t NextWake() const {
    if (!started_) return dirty_ ? published_ + kPublishEvery : kNever;
    std::int64_t wake = std::min(nextTick_, asleepSince_ ? kNever : nextMoment_);
    wake = std::min(wake, refreshAllAt_);
    if (dirty_) wake = std::min(wake, published_ + kPublishEvery);
    for (const auto& [id, confirm] : confirms_) {
      if (!confirm.requested) wake = std::min(wake, confirm.at);
    }
    return wake;
  }

  HttpClient& client_;
  PostingUserInterface postingUi_;
  const SiteTimeParser& times_;
  const LocalClock& clock_;
  std::string bidFilePath_;
  EngineObserver& observer_;
  const Hooks& hooks_;

  BidList list_;
  SortOrder sort_;
  ErrorReport report_;
  ItemPageReader reader_;
  BidScheduler scheduler_;
  std::map<std::string, SiteClock> clocks_;  // by host
  std::map<std::uint32_t, std::int64_t> making_;  // by bid: how long its page took the site
  std::map<std::string, std::int64_t> lastProbes_;  // by host: when its last probe left
  std::map<std::uint32_t, std::unique_ptr<Placement>> placements_;
  std::vector<std::unique_ptr<Placement>> retired_;
  std::set<std::uint32_t> committed_;  // bids whose commit has left
  std::set<std::uint32_t> unanswered_;  // bids whose commit has left and not been answered or failed
  std::set<std::uint32_t> unprobed_;   // bids whose last read failed
  std::map<std::string, std::deque<std::int64_t>> setupTimes_;  // by host: the last setups' replies
  // By host: how long the commits' connections had been idle when the site
  // was found to have closed them; the least of the last few counts, so a
  // connection dropped for another reason is soon forgotten.
  std::map<std::string, std::deque<std::int64_t>> idleCloses_;
  std::map<std::uint32_t, BidStatus> seen_;  // NoteEnds
  // Items whose end the history told before this run, read when first needed.
  std::optional<std::map<std::string, std::string>> toldBefore_;
  std::map<std::uint32_t, std::string> lastRead_;  // price and bidder last logged, by bid
  struct Confirmation {
    std::int64_t at = 0;  // local time the read is due
    bool requested = false;
    std::string placed;  // the Placed line's details, should the page show the bid leading
  };
  std::map<std::uint32_t, Confirmation> confirms_;  // by bid
  std::set<std::uint32_t> outcomes_;  // bids whose note tells how they went, not a warning
  std::set<std::uint32_t> added_;     // bids added in this run
  bool readingProbe_ = false;
  std::unique_ptr<HistoryLog> history_;

  bool started_ = false;
  bool leaveBidFileAlone_ = false;
  struct Unsaved {
    std::uint32_t item = 0;
    std::uint64_t generation = 0;  // of the first save that holds the change
    bool told = false;             // its history says it is not on disk
  };
  std::map<std::uint32_t, Unsaved> unsaved_;
  std::uint64_t saveGeneration_ = 0;
  std::string saveFailure_;  // the status line's text while the file is behind the list
  std::int64_t nextTick_ = kNever;
  std::int64_t refreshAllAt_ = kNever;
  std::int64_t nextMoment_ = kNever;
  std::optional<std::int64_t> asleepSince_;  // local time logind said the sleep comes
  std::chrono::steady_clock::time_point asleepTold_;
  std::optional<std::int64_t> lookedAt_;  // NoticeSuspend's last look
  std::int64_t suspendedAt_ = 0;
  bool dirty_ = false;
  std::int64_t published_ = 0;
  std::string logsFolder_;
  std::set<std::uint32_t> rehearsed_;  // bids whose rehearsal found the key
  std::map<std::uint32_t, int> checked_;  // checks begun per bid: 1 the first, 2 the last too
  bool probeInFlight_ = false;
  std::atomic<bool> probeAbandon_{false};

  mutable std::mutex lock_;  // the inbox, stopping_ and the snapshot
  std::condition_variable wakeUp_;
  std::vector<Entry> inbox_;
  bool stopping_ = false;
  std::shared_ptr<const EngineSnapshot> snapshot_;

  SharedSignIn signIns_;  // the checks'

  // Last: their threads hand results to everything above.
  std::map<std::uint32_t, std::unique_ptr<PreMomentCheck>> checks_;
  ReadPool reads_;
  BidFileSaver saver_;  // tells its results through the inbox
  std::jthread probe_;

 public:
  void AbandonExchanges() { probeAbandon_ = true; }
};

SnipeEngine::SnipeEngine(HttpClient& client, UserInterface& ui, const SiteTimeParser& times,
                         const LocalClock& clock, std::string bidFilePath, EngineObserver& observer)
    : core_(std::make_unique<Core>(client, ui, times, clock, std::move(bidFilePath), observer, hooks)) {
  thread_ = std::thread([this] { core_->Run(); });
}

SnipeEngine::~SnipeEngine() { Stop(); }

void SnipeEngine::Stop() {
  if (!thread_.joinable()) return;
  core_->RequestStop();
  thread_.join();
  core_->AbandonExchanges();
  core_.reset();
}

void SnipeEngine::Post(std::function<void(Core&)> command) {
  if (core_) core_->Post(std::move(command));
}

void SnipeEngine::Call(const std::function<void(BidList&)>& job) {
  if (!thread_.joinable()) return;
  std::mutex m;
  std::condition_variable done;
  bool finished = false;
  Post([&](Core& core) {
    job(core.List());
    core.PublishNow();
    std::lock_guard<std::mutex> guard(m);
    finished = true;
    done.notify_all();
  });
  std::unique_lock<std::mutex> guard(m);
  done.wait(guard, [&] { return finished; });
}

void SnipeEngine::WaitForSaves() {
  Call([](BidList&) {});  // every command so far has handed its list to the saver
  if (core_) core_->WaitForSaves();
}

void SnipeEngine::Start() { Post([](Core& core) { core.Start(); }); }
void SnipeEngine::LeaveBidFileAlone() { Post([](Core& core) { core.LeaveBidFileAlone(); }); }
void SnipeEngine::KeepHistory(const std::string& path) {
  Post([path](Core& core) { core.KeepHistory(path); });
}
void SnipeEngine::AddBid(const Bid& bid, bool refreshNow) {
  Post([bid, refreshNow](Core& core) { core.AddBid(bid, refreshNow); });
}
void SnipeEngine::EditBid(std::uint32_t id, std::uint32_t item, float maxBid, std::int32_t margin,
                          const std::string& group, std::int32_t groupWins) {
  Post([=](Core& core) { core.EditBid(id, item, maxBid, margin, group, groupWins); });
}
void SnipeEngine::DeleteBids(const std::vector<std::uint32_t>& ids) {
  Post([ids](Core& core) { core.DeleteBids(ids); });
}
void SnipeEngine::Refresh(std::uint32_t id) { Post([id](Core& core) { core.Refresh(id); }); }
void SnipeEngine::RefreshAll() { Post([](Core& core) { core.RefreshAll(); }); }
void SnipeEngine::RefreshWatching() { Post([](Core& core) { core.RefreshWatching(); }); }
void SnipeEngine::Sleeping(std::function<void(std::vector<SleepMiss>)> told) {
  Post([told = std::move(told)](Core& core) { core.Sleeping(told); });
}
void SnipeEngine::Woke() { Post([](Core& core) { core.Woke(); }); }
void SnipeEngine::SetLogsFolder(const std::string& folder) {
  Post([folder](Core& core) { core.SetLogsFolder(folder); });
}
void SnipeEngine::SetAccount(const Account& account) {
  Post([account](Core& core) { core.SetAccount(account); });
}
void SnipeEngine::SetDefaultMargin(std::int32_t margin) {
  Post([margin](Core& core) { core.SetDefaultMargin(margin); });
}
void SnipeEngine::SetSort(const SortOrder& order) { Post([order](Core& core) { core.SetSort(order); }); }
void SnipeEngine::SetVisible(bool visible) { Post([visible](Core& core) { core.SetVisible(visible); }); }

std::shared_ptr<const EngineSnapshot> SnipeEngine::Snapshot() const {
  return core_ ? core_->Snapshot() : std::make_shared<const EngineSnapshot>();
}

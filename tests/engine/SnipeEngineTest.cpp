#include "engine/SnipeEngine.h"

#include "bids/BidColumns.h"
#include "engine/HistoryLog.h"

#include "net/HttpClient.h"
#include "net/LocalClock.h"
#include "net/SiteTimeParser.h"
#include "site/ServerList.h"
#include "store/BidFile.h"
#include "support/PracticeSiteFixture.h"
#include "support/RecordingUserInterface.h"

#include <cstdio>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// The system's clock, but for a sleep the test makes up: it moves the
// clock on and counts as time suspended, as a real suspend does.
class SleepyClock : public SystemClock {
 public:
  std::int64_t NowMicros() const override { return SystemClock::NowMicros() + slept; }
  std::int64_t SuspendedMicros() const override { return SystemClock::SuspendedMicros() + slept; }
  std::atomic<std::int64_t> slept{0};
};

class CountingObserver : public EngineObserver {
 public:
  void EngineChanged() override { ++changes; }
  std::atomic<int> changes{0};
};

// The engine against the practice site on loopback, with no window at all.
class SnipeEngineTest : public PracticeSiteFixture {
 protected:
  void SetUp() override {
    PracticeSiteFixture::SetUp();
    client_ = std::make_unique<HttpClient>(ui_);
    engine_ = std::make_unique<SnipeEngine>(*client_, ui_, times_, clock_, folder_.PathOf("bids.xml"),
                                            observer_);
    ServerList servers(serversPath_);
    engine_->Call([&](BidList& list) {
      ASSERT_TRUE(list.AccountRecord().SetAccount(servers, "sniper", "pw", "USA"));
    });
  }
  void TearDown() override {
    engine_.reset();
    PracticeSiteFixture::TearDown();
  }

  std::uint32_t Watch(std::uint32_t item, std::int32_t margin, float maxBid = 50.0f,
                      const std::string& group = {}) {
    Bid bid;
    bid.SetItem(item);
    bid.SetMaxBid(maxBid);
    bid.SetMargin(margin);
    bid.group = group;
    engine_->AddBid(bid, true);
    return bid.Id();
  }

  // Item number -> local ms at which the site had each commit.
  std::map<std::uint32_t, long long> Commits() const {
    std::map<std::uint32_t, long long> commits;
    for (const std::string& line : Logged("/ws/AcceptBid")) {
      const std::size_t at = line.find("item=");
      if (at != std::string::npos) commits[std::stoul(line.substr(at + 5))] = LocalMs(line);
    }
    return commits;
  }

  const Bid* Shown(std::uint32_t id) const { return engine_->Snapshot()->FindBidById(id); }

  RecordingUserInterface ui_;
  SiteTimeParser times_;
  SleepyClock clock_;
  CountingObserver observer_;
  std::unique_ptr<HttpClient> client_;
  std::unique_ptr<SnipeEngine> engine_;
};

}  // namespace

// Eight bids due in the same second and more at other margins: each commit
// reaches the site on its margin (no more than 2 s early or 1 s late), while a
// page that matches nothing has its report "open" and another page is slow
// to come at the bid moments.
TEST_F(SnipeEngineTest, CommitsLandOnTheirMargins) {
  const std::uint32_t broken = site_->AddAuction("Broken page", 600);
  site_->SetFault(broken, "nomatch");
  Watch(broken, 10);
  const std::int64_t end = site_->SiteNow() + 32;
  std::map<std::uint32_t, int> margins;
  for (int i = 0; i < 12; ++i) {
    const int margin = i < 8 ? 6 : 2 * (i - 7);  // the first moment 24 s after the start
    const std::uint32_t item = site_->AddAuction("Lot " + std::to_string(i), end - site_->SiteNow());
    margins[item] = margin;
    Watch(item, margin);
  }
  const std::uint32_t slow = site_->AddAuction("Slow page", 600);
  site_->SetFault(slow, "slow");
  Watch(slow, 10);
  engine_->Start();
  std::this_thread::sleep_for(8s);
  engine_->RefreshAll();  // slow reads in flight while the bids fall due
  std::this_thread::sleep_for(std::chrono::seconds(end - site_->SiteNow() + 3));

  const auto commits = Commits();
  ASSERT_EQ(commits.size(), margins.size());
  for (const auto& [item, margin] : margins) {
    const double late = (commits.at(item) - (end - margin) * 1000) / 1000.0;
    // The deadline the design holds on a loaded machine; precision is the benchmark's.
    EXPECT_GE(late, -2.0) << "item " << item << ", margin " << margin << ": " << late << " s late";
    EXPECT_LE(late, 1.0) << "item " << item << ", margin " << margin << ": " << late << " s late";
  }
  EXPECT_GE(ui_.Reports().size(), 1u);
}

// A page made to take long to search (a title pattern that, at each of a
// megabyte of places, scans to the page's end) is searched on its read's
// own thread: a bid due meanwhile still commits on its margin, within the
// design's window, and the hostile read fails with its own cause.
TEST_F(SnipeEngineTest, AHostilePageHoldsUpOnlyItsOwnRead) {
  std::string servers = TempFolder::Read(serversPath_);
  const std::string title = R"(<h1 class="title">(.*?)</h1>)";
  ASSERT_NE(servers.find(title), std::string::npos);
  servers.replace(servers.find(title), title.size(), R"(<h1 class="title">([^x<]*)</h1>|x(.*?)\x01)");
  const ServerList hostile(folder_.Write("hostile.xml", servers));
  engine_->Call([&](BidList& list) { ASSERT_TRUE(list.AccountRecord().SetAccount(hostile, "sniper", "pw", "USA")); });

  const std::uint32_t trap = site_->AddAuction(std::string(1 << 20, 'x'), 600);
  const std::int64_t end = site_->SiteNow() + 20;
  const std::uint32_t due = site_->AddAuction("Lamp", end - site_->SiteNow());
  Watch(trap, 10);
  const std::uint32_t dueBid = Watch(due, 6);
  engine_->Start();
  std::this_thread::sleep_for(std::chrono::seconds(end - 8 - site_->SiteNow()));
  engine_->RefreshAll();  // the hostile page is searched again as the bid falls due
  std::this_thread::sleep_for(std::chrono::seconds(end - site_->SiteNow() + 3));

  const auto commits = Commits();
  ASSERT_EQ(commits.count(due), 1u);
  const double late = (commits.at(due) - (end - 6) * 1000) / 1000.0;
  EXPECT_GE(late, -2.0);
  EXPECT_LE(late, 1.0);
  EXPECT_EQ(commits.count(trap), 0u);
  const auto boxes = ui_.Boxes();
  EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [](const std::string& box) {
    return box.rfind("The page took too long to search", 0) == 0;
  })) << testing::PrintToString(boxes);
  ASSERT_NE(Shown(dueBid), nullptr);
  EXPECT_EQ(Shown(dueBid)->title, "Lamp");
}

// A page read whose reply is handled late counts down from when it came,
// and the end is decided by the final read after it.
TEST_F(SnipeEngineTest, WonAfterTheFinalRead) {
  const std::uint32_t item = site_->AddAuction("Pocket watch", 12, 5.0, "rival");
  const std::uint32_t id = Watch(item, 4);
  engine_->Start();
  std::this_thread::sleep_for(16s);
  const Bid* bid = Shown(id);
  ASSERT_NE(bid, nullptr);
  EXPECT_EQ(bid->status, BidStatus::Won);
  EXPECT_EQ(site_->HighBidder(item), "sniper");
  EXPECT_EQ(Logged("/ws/AcceptBid").size(), 1u);
}

// A bid deleted before its moment, and one given another item, are not
// committed for the old item; the new item is read and sniped.
TEST_F(SnipeEngineTest, DeletedAndEditedBidsAreNotPlacedForTheOldItem) {
  const std::uint32_t gone = site_->AddAuction("Gone", 9);
  const std::uint32_t old = site_->AddAuction("Old", 9);
  const std::uint32_t fresh = site_->AddAuction("New", 14);
  const std::uint32_t goneId = Watch(gone, 4);
  const std::uint32_t editedId = Watch(old, 4);
  engine_->Start();
  std::this_thread::sleep_for(3s);
  engine_->DeleteBids({goneId});
  engine_->EditBid(editedId, fresh, 50.0f, 4, {}, 1);
  std::this_thread::sleep_for(1500ms);
  const Bid* edited = Shown(editedId);
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->title, "New") << "the new item's page was read";
  std::this_thread::sleep_for(12s);
  const auto commits = Commits();
  EXPECT_EQ(commits.count(gone), 0u);
  EXPECT_EQ(commits.count(old), 0u);
  EXPECT_EQ(commits.count(fresh), 1u);
  EXPECT_EQ(Shown(goneId), nullptr);
}

// A read of the old item still on its way when the item number changes
// says nothing of the new item: no report of a mismatched page, and the row
// shows what the new item's own read found.
TEST_F(SnipeEngineTest, AReadOfTheOldItemArrivingAfterTheChangeIsDropped) {
  const std::uint32_t old = site_->AddAuction("Old", 600);
  site_->SetFault(old, "slow");
  const std::uint32_t fresh = site_->AddAuction("New", 600);
  const std::uint32_t id = Watch(old, 4);
  engine_->Start();
  std::this_thread::sleep_for(300ms);  // the old item's slow page is on its way
  engine_->EditBid(id, fresh, 50.0f, 4, {}, 1);
  std::this_thread::sleep_for(3s);
  const Bid* bid = Shown(id);
  ASSERT_NE(bid, nullptr);
  EXPECT_EQ(bid->title, "New");
  EXPECT_EQ(bid->status, BidStatus::Watching);
  EXPECT_TRUE(ui_.Reports().empty());
  EXPECT_TRUE(ui_.Boxes().empty());
}

namespace {

// The events of the item's lines in the history log, oldest first.
std::vector<std::string> Events(const std::string& path, std::uint32_t item) {
  std::vector<std::string> events;
  for (const HistoryLog::Line& line : HistoryLog::LinesOf(path, item)) events.push_back(line.event);
  return events;
}

// Whether `wanted` appears in `events` in this order (others may come between).
bool InOrder(const std::vector<std::string>& events, const std::vector<std::string>& wanted) {
  std::size_t next = 0;
  for (const std::string& event : events) {
    if (next < wanted.size() && event == wanted[next]) ++next;
  }
  return next == wanted.size();
}

std::string Joined(const std::vector<std::string>& events) {
  std::string text;
  for (const std::string& event : events) text += event + "; ";
  return text;
}

}  // namespace

// The history log tells each bid's story: a won snipe step by step, a
// setup that failed with the exchange's error text (its box still shown),
// and a read that failed. The file is the user's alone.
TEST_F(SnipeEngineTest, HistoryTellsWhyEachBidWentAsItDid) {
  const std::string path = folder_.PathOf("history.log");
  engine_->KeepHistory(path);
  std::vector<BidEvent> heard;
  std::mutex heardLock;
  engine_->hooks.bidEvent = [&](const BidEvent& event) {
    std::lock_guard<std::mutex> guard(heardLock);
    heard.push_back(event);
  };
  const long long end = site_->SiteNow() + 12;
  const std::uint32_t won = site_->AddAuction("Pocket watch", end - site_->SiteNow(), 5.0);
  const std::uint32_t noSetup = site_->AddAuction("Clock", 12, 5.0);
  site_->FailBidSetup(noSetup);
  const std::uint32_t unread = site_->AddAuction("Vase", 600);
  site_->SetFault(unread, "reset");
  Watch(won, 4);
  Watch(noSetup, 4);
  Watch(unread, 4);
  engine_->Start();
  std::this_thread::sleep_for(16s);

  const auto wonEvents = Events(path, won);
  EXPECT_TRUE(InOrder(wonEvents, {"Added", "Read", "Setup sent", "Setup answered", "Key found", "Commit sent",
                                  "Commit answered", "Placed", "Final read", "Won"}))
      << Joined(wonEvents);
  const auto wonLines = HistoryLog::LinesOf(path, won);
  ASSERT_FALSE(wonLines.empty());
  EXPECT_NE(wonLines.back().siteTime, "-") << "the site clock is known by the end";
  for (const HistoryLog::Line& line : wonLines) {
    if (line.event == "Read") {
      EXPECT_NE(line.details.find("5.00, high bidder none, "), std::string::npos) << line.details;
    } else if (line.event == "Placed") {
      // Measured bounds that hold when the site really had the commit.
      double least = 0, most = 0;
      ASSERT_EQ(std::sscanf(line.details.c_str(), "50.00, the commit arrived between %lf and %lf s before the end",
                            &least, &most),
                2)
          << line.details;
      const double before = (end * 1000 - Commits().at(won)) / 1000.0;
      EXPECT_LE(least, before) << line.details;
      EXPECT_GE(most, before) << line.details;
      EXPECT_LT(most - least, 0.5) << line.details;
    } else if (line.event == "Won") {
      EXPECT_EQ(line.details.rfind("price ", 0), 0u) << line.details;
    }
  }

  const auto setupEvents = Events(path, noSetup);
  EXPECT_TRUE(InOrder(setupEvents, {"Read", "Setup sent", "Setup failed", "Failed"})) << Joined(setupEvents);
  EXPECT_FALSE(InOrder(setupEvents, {"Commit sent"}));
  std::string failure;
  for (const HistoryLog::Line& line : HistoryLog::LinesOf(path, noSetup)) {
    if (line.event == "Failed") failure = line.details;
  }
  EXPECT_NE(failure.find("Error:"), std::string::npos) << "the exchange's own text: " << failure;
  EXPECT_EQ(failure.find('\n'), std::string::npos);
  bool boxShown = false;
  const std::string named = "\n\nItem " + std::to_string(noSetup) + " (Clock): the site's reply had no Date header";
  for (const std::string& box : ui_.Boxes()) {
    boxShown = boxShown || (box.find("URL: " + site_->Host()) != std::string::npos && box.find(named) != std::string::npos);
  }
  EXPECT_TRUE(boxShown) << "the failed exchange's box is still shown, naming the auction and the cause";

  const auto unreadLines = HistoryLog::LinesOf(path, unread);
  ASSERT_FALSE(unreadLines.empty());
  EXPECT_EQ(unreadLines.back().event, "Read failed");
  EXPECT_NE(unreadLines.back().details.find("Error:"), std::string::npos) << unreadLines.back().details;

  {
    std::lock_guard<std::mutex> guard(heardLock);
    EXPECT_EQ(heard.size(), HistoryLog::LinesOf(path, won).size() + HistoryLog::LinesOf(path, noSetup).size() +
                                HistoryLog::LinesOf(path, unread).size())
        << "the hook hears what the log keeps";
  }
  struct stat status{};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// "Win up to 2 of this group": the first win cancels nothing, the second
// cancels the other two, which are never committed; the Note names the win
// that made the number, and the file keeps the number with the group.
TEST_F(SnipeEngineTest, AGroupWinningTwoOfFourCancelsTheOtherTwo) {
  const std::string path = folder_.PathOf("history.log");
  engine_->KeepHistory(path);
  const std::uint32_t first = site_->AddAuction("Lamp 1", 9);
  const std::uint32_t second = site_->AddAuction("Lamp 2", 15);
  // Their moments come well after the second's final read, loaded or not.
  const std::uint32_t third = site_->AddAuction("Lamp 3", 28);
  const std::uint32_t fourth = site_->AddAuction("Lamp 4", 28);
  std::vector<std::uint32_t> ids;
  for (const std::uint32_t item : {first, second, third, fourth}) {
    Bid bid;
    bid.SetItem(item);
    bid.SetMaxBid(50.0f);
    bid.SetMargin(3);
    bid.group = "Lamps";
    engine_->AddBid(bid, true);
    ids.push_back(bid.Id());
  }
  // The number given with one bid is the whole group's.
  engine_->EditBid(ids[1], second, 50.0f, 3, "Lamps", 2);
  engine_->Start();
  std::this_thread::sleep_for(27s);

  const auto commits = Commits();
  EXPECT_EQ(commits.count(first), 1u);
  EXPECT_EQ(commits.count(second), 1u);
  EXPECT_EQ(commits.count(third), 0u);
  EXPECT_EQ(commits.count(fourth), 0u);
  ASSERT_NE(Shown(ids[0]), nullptr);
  EXPECT_EQ(Shown(ids[0])->status, BidStatus::Won);
  EXPECT_EQ(Shown(ids[1])->status, BidStatus::Won);
  for (const std::size_t i : {2, 3}) {
    const Bid* bid = Shown(ids[i]);
    ASSERT_NE(bid, nullptr);
    EXPECT_EQ(bid->status, BidStatus::Cancelled);
    EXPECT_EQ(bid->note, "Cancelled: Lamp 2 (item " + std::to_string(second) + ") of the group was won");
    EXPECT_FALSE(InOrder(Events(path, bid->Item()), {"Commit sent"}));
  }
  EXPECT_EQ(HistoryLog::LinesOf(path, third).back().details,
            "item " + std::to_string(second) + " of group Lamps was won, win 2 of 2");

  BidList onDisk;
  ASSERT_TRUE(LoadBidFile(folder_.PathOf("bids.xml"), onDisk));
  ASSERT_EQ(onDisk.RowCount(), 4u);
  for (std::size_t row = 0; row < onDisk.RowCount(); ++row) EXPECT_EQ(onDisk.BidAt(row)->groupWins, 2) << row;
}

// After a restart a cancelled bid stays cancelled, though the bid whose win
// cancelled it is gone from the list: its auction is read, but it is never
// placed, while the bid ending beside it goes.
// A win is told once: the next run reads the ended auction again, but
// neither notifies nor logs the win a second time. An end that differs from
// the one told before (a late commit the last page had not shown) is news.
TEST_F(SnipeEngineTest, AnEndToldInAnEarlierRunIsNotToldAgain) {
  const std::string history = folder_.PathOf("history.log");
  std::atomic<int> wins{0};
  engine_->hooks.bidEvent = [&](const BidEvent& event) {
    if (event.kind == BidEvent::Kind::Won) ++wins;
  };
  engine_->KeepHistory(history);
  const std::uint32_t item = site_->AddAuction("Pocket watch", 7, 5.0, "rival");
  const std::uint32_t id = Watch(item, 3);
  engine_->Start();
  std::this_thread::sleep_for(11s);
  ASSERT_EQ(Shown(id)->status, BidStatus::Won);
  EXPECT_EQ(wins, 1);

  // The next run, with the list as saved and one more won auction whose
  // history said it was lost.
  engine_.reset();
  const std::uint32_t late = site_->AddAuction("Lamp", 1, 5.0, "sniper");
  {
    std::ofstream told(history, std::ios::app);
    told << "2026-12-10 12:00:00.000\t-\t" << late << "\tLost\tprice US $5.00, high bidder rival\n";
  }
  engine_ = std::make_unique<SnipeEngine>(*client_, ui_, times_, clock_, folder_.PathOf("bids.xml"), observer_);
  engine_->hooks.bidEvent = [&](const BidEvent& event) {
    if (event.kind == BidEvent::Kind::Won) ++wins;
  };
  engine_->KeepHistory(history);
  std::uint32_t again = 0;
  engine_->Call([&](BidList& list) {
    ASSERT_TRUE(LoadBidFile(folder_.PathOf("bids.xml"), list));
    ASSERT_EQ(list.RowCount(), 1u);
    again = list.BidAt(0)->Id();
    Bid lamp;
    lamp.SetItem(late);
    lamp.SetMaxBid(50.0f);
    lamp.SetMargin(3);
    list.AddBid(lamp);
    ServerList servers(serversPath_);
    ASSERT_TRUE(list.AccountRecord().SetAccount(servers, "sniper", "pw", "USA"));
  });
  engine_->Start();
  std::this_thread::sleep_for(3s);
  ASSERT_EQ(Shown(again)->status, BidStatus::Won) << "read again";
  EXPECT_EQ(wins, 2) << "the lamp's win only";
  std::size_t logged = 0;
  for (const HistoryLog::Line& line : HistoryLog::LinesOf(history, item)) logged += line.event == "Won";
  EXPECT_EQ(logged, 1u);
}

TEST_F(SnipeEngineTest, ACancelledBidReadBackIsNeverPlaced) {
  const std::uint32_t cancelled = site_->AddAuction("Lamp 2", 9);
  const std::uint32_t live = site_->AddAuction("Chair", 9);
  BidList saved;
  for (const std::uint32_t item : {cancelled, live}) {
    Bid bid;
    bid.SetItem(item);
    bid.SetMaxBid(50.0f);
    bid.SetMargin(3);
    if (item == cancelled) {
      bid.group = "Lamps";
      bid.status = BidStatus::Cancelled;
    }
    saved.AddBid(bid);
  }
  const std::string path = folder_.PathOf("bids.xml");
  ASSERT_TRUE(SaveBidFile(path, saved));
  std::map<std::uint32_t, std::uint32_t> ids;  // item -> bid id
  engine_->Call([&](BidList& list) {
    ASSERT_TRUE(LoadBidFile(path, list));
    for (std::size_t row = 0; row < list.RowCount(); ++row) ids[list.BidAt(row)->Item()] = list.BidAt(row)->Id();
  });
  engine_->Start();
  std::this_thread::sleep_for(13s);

  const auto commits = Commits();
  EXPECT_EQ(commits.count(cancelled), 0u);
  EXPECT_EQ(commits.count(live), 1u);
  const Bid* bid = Shown(ids[cancelled]);
  ASSERT_NE(bid, nullptr);
  EXPECT_EQ(bid->status, BidStatus::Cancelled);
  EXPECT_EQ(bid->title, "") << "finished: the start reads it no more";
  ASSERT_NE(Shown(ids[live]), nullptr);
  EXPECT_EQ(Shown(ids[live])->status, BidStatus::Won);
  engine_.reset();
  EXPECT_NE(TempFolder::Read(path).find("<bid group=\"Lamps\" cancelled=\"1\">"), std::string::npos)
      << "still cancelled in the file it saves at the end";
}

namespace {

// The same site, slow at the end: every bid setup is answered 3 s late.
class SlowSetupTest : public SnipeEngineTest {
 protected:
  void Configure(PracticeSiteOptions& options) override { options.slowSetupMs = 3000; }
};

// The body of the item's commit as the site logged it; empty without one.
std::string CommitBody(const std::vector<std::string>& commits, std::uint32_t item) {
  for (const std::string& line : commits) {
    if (line.find("item=" + std::to_string(item) + "&") != std::string::npos) return line;
  }
  return {};
}

std::string DetailsOf(const std::string& path, std::uint32_t item, const std::string& event) {
  std::string details;
  for (const HistoryLog::Line& line : HistoryLog::LinesOf(path, item)) {
    if (line.event == event) details = line.details;
  }
  return details;
}

}  // namespace

// Bids of one group, ending one after another: the first is won, so the
// other two are cancelled and never committed, though the second's setup
// was already under way. In another group the first is lost (a rival's
// maximum is above it), and the next one still goes and wins. The slow
// setups start the second's before the first ends, and its moment is far
// enough after that end for the final read of a loaded machine.
TEST_F(SlowSetupTest, AWinCancelsTheRestOfItsGroupALossDoesNot) {
  const std::string path = folder_.PathOf("history.log");
  engine_->KeepHistory(path);
  const std::uint32_t first = site_->AddAuction("Lamp 1", 9);
  const std::uint32_t second = site_->AddAuction("Lamp 2", 20);
  const std::uint32_t third = site_->AddAuction("Lamp 3", 32);
  const std::uint32_t lost = site_->AddAuction("Chair 1", 9, 5.0, "rival");
  ASSERT_TRUE(site_->SetFault(lost, "strongrival"));  // takes the bid, and outbids it
  const std::uint32_t next = site_->AddAuction("Chair 2", 15);
  Watch(first, 3, 50.0f, "Lamps");
  const std::uint32_t secondId = Watch(second, 3, 50.0f, "Lamps");
  const std::uint32_t thirdId = Watch(third, 3, 50.0f, "Lamps");
  const std::uint32_t lostId = Watch(lost, 3, 10.0f, "Chairs");
  const std::uint32_t nextId = Watch(next, 3, 50.0f, "Chairs");
  engine_->Start();
  std::this_thread::sleep_for(23s);

  const auto commits = Commits();
  EXPECT_EQ(commits.count(first), 1u);
  EXPECT_EQ(commits.count(second), 0u);
  EXPECT_EQ(commits.count(third), 0u);
  for (const std::uint32_t id : {secondId, thirdId}) {
    const Bid* bid = Shown(id);
    ASSERT_NE(bid, nullptr) << "kept in the list";
    EXPECT_EQ(bid->status, BidStatus::Cancelled);
    EXPECT_EQ(BidColumns::CellText(*bid, 5), "Cancelled");
    EXPECT_EQ(bid->note, "Cancelled: Lamp 1 (item " + std::to_string(first) + ") of the group was won");
  }
  const auto secondEvents = Events(path, second);
  EXPECT_TRUE(InOrder(secondEvents, {"Setup sent", "Cancelled"})) << "prepared, then given up: " << Joined(secondEvents);
  EXPECT_FALSE(InOrder(secondEvents, {"Commit sent"}));
  EXPECT_EQ(HistoryLog::LinesOf(path, third).back().details, "item " + std::to_string(first) + " of group Lamps was won");

  // Saved at once, while the program runs on.
  BidList onDisk;
  ASSERT_TRUE(LoadBidFile(folder_.PathOf("bids.xml"), onDisk));
  ASSERT_EQ(onDisk.RowCount(), 5u);
  for (std::size_t row = 0; row < onDisk.RowCount(); ++row) {
    const Bid& bid = *onDisk.BidAt(row);
    const bool cancelled = bid.Item() == second || bid.Item() == third;
    EXPECT_EQ(bid.status, cancelled ? BidStatus::Cancelled : BidStatus::Unknown) << bid.Item();
  }

  ASSERT_NE(Shown(lostId), nullptr);
  EXPECT_EQ(Shown(lostId)->status, BidStatus::Ended);
  EXPECT_EQ(Events(path, lost).back(), "Lost");
  EXPECT_EQ(Shown(lostId)->note, "Lost: outbid by rival at US $10.50");
  EXPECT_EQ(commits.count(next), 1u);
  ASSERT_NE(Shown(nextId), nullptr);
  EXPECT_EQ(Shown(nextId)->status, BidStatus::Won);
}


// A setup that takes 3 s is waited for: with time before the moment the
// commit still lands on its margin; with the moment already past it goes as
// soon as the key comes, still before the end; only a key that cannot come
// before the end leaves the bid not placed, and the history says why.
TEST_F(SlowSetupTest, ASlowSetupIsWaitedForWhileTheCommitCanArrive) {
  const std::string path = folder_.PathOf("history.log");
  engine_->KeepHistory(path);
  const std::uint32_t onMargin = site_->AddAuction("Clock", 24);
  const std::uint32_t late = site_->AddAuction("Vase", 11);
  const std::uint32_t tooLate = site_->AddAuction("Lamp", 3);
  Watch(onMargin, 10);
  Watch(late, 10);
  Watch(tooLate, 1);
  engine_->Start();
  std::this_thread::sleep_for(std::chrono::seconds(site_->EndTime(onMargin) - site_->SiteNow() + 2));

  const auto commits = Commits();
  ASSERT_EQ(commits.count(onMargin), 1u);
  const double off = (commits.at(onMargin) - (site_->EndTime(onMargin) - 10) * 1000) / 1000.0;
  // The design's window: precision is the benchmark's to measure.
  EXPECT_GE(off, -2.0) << off << " s early";
  EXPECT_LE(off, 1.0) << off << " s late";
  ASSERT_EQ(commits.count(late), 1u) << "the moment had passed, the end had not";
  EXPECT_LT(commits.at(late), site_->EndTime(late) * 1000);
  EXPECT_EQ(site_->HighBidder(late), "sniper");
  EXPECT_EQ(commits.count(tooLate), 0u);
  const std::string failure = DetailsOf(path, tooLate, "Failed");
  EXPECT_NE(failure.find("before the end"), std::string::npos) << failure;
}

// Edits while the key is on its way, the moment already past: a raised
// maximum is bid (a new setup, as the setup request shows the maximum); a
// smaller margin moves the commit to the new moment; the same account set
// again changes nothing. The list, the file and the history show what was
// bid.
TEST_F(SlowSetupTest, EditsAtTheMomentGoWithTheCommit) {
  const std::string path = folder_.PathOf("history.log");
  engine_->KeepHistory(path);
  const std::uint32_t raised = site_->AddAuction("Clock", 9);
  const std::uint32_t moved = site_->AddAuction("Vase", 9);
  const std::uint32_t same = site_->AddAuction("Lamp", 9);
  const std::uint32_t raisedId = Watch(raised, 8, 40.0f);
  const std::uint32_t movedId = Watch(moved, 8, 40.0f);
  Watch(same, 8, 40.0f);
  engine_->Start();
  std::this_thread::sleep_for(2s);  // past the moments, the setups not yet answered
  ASSERT_EQ(Shown(raisedId)->status, BidStatus::BidPlaced);
  ASSERT_TRUE(Commits().empty());
  engine_->SetAccount(engine_->Snapshot()->account);
  engine_->EditBid(raisedId, raised, 45.0f, 8, {}, 1);
  engine_->EditBid(movedId, moved, 40.0f, 2, {}, 1);
  std::this_thread::sleep_for(std::chrono::seconds(site_->EndTime(raised) - site_->SiteNow() + 1));

  const auto logged = Logged("/ws/AcceptBid");
  const auto commits = Commits();
  ASSERT_EQ(commits.count(raised), 1u);
  EXPECT_NE(CommitBody(logged, raised).find("maxbid=45.00"), std::string::npos) << CommitBody(logged, raised);
  EXPECT_EQ(site_->HighBidder(raised), "sniper");
  EXPECT_EQ(DetailsOf(path, raised, "Placed").rfind("45.00", 0), 0u) << DetailsOf(path, raised, "Placed");

  ASSERT_EQ(commits.count(moved), 1u);
  const double early = (site_->EndTime(moved) * 1000 - commits.at(moved)) / 1000.0;
  EXPECT_GT(early, 0.0);
  EXPECT_LT(early, 3.1) << "sent at the new margin of 2 s, not when the key came";

  ASSERT_EQ(commits.count(same), 1u);
  std::size_t sameSetups = 0;
  for (const std::string& line : Logged("/ws/MakeBid")) {
    sameSetups += line.find("item=" + std::to_string(same) + "&") != std::string::npos;
  }
  EXPECT_EQ(sameSetups, 1u) << "the same account needs no new key";

  engine_.reset();
  BidList onDisk;
  ASSERT_TRUE(LoadBidFile(folder_.PathOf("bids.xml"), onDisk));
  for (std::size_t row = 0; row < onDisk.RowCount(); ++row) {
    const Bid& bid = *onDisk.BidAt(row);
    if (bid.Item() == raised) {
      EXPECT_EQ(bid.MaxBid(), 45.0f);
    } else if (bid.Item() == moved) {
      EXPECT_EQ(bid.Margin(), 2);
    }
  }
}

// An edit just after the commit left changes nothing of the bid: the list,
// the file and the history keep the amount and margin that were bid, and
// the history says the edit came too late.
TEST_F(SnipeEngineTest, AnEditAfterTheCommitLeftKeepsWhatWasBid) {
  const std::string path = folder_.PathOf("history.log");
  engine_->KeepHistory(path);
  const std::uint32_t item = site_->AddAuction("Clock", 7);
  const std::uint32_t id = Watch(item, 4, 40.0f);
  engine_->Start();
  for (int i = 0; i < 100 && Commits().count(item) == 0; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(Commits().count(item), 1u);
  engine_->EditBid(id, item, 45.0f, 2, {}, 1);
  std::this_thread::sleep_for(1s);

  const Bid* shown = Shown(id);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->MaxBid(), 40.0f);
  EXPECT_EQ(shown->Margin(), 4);
  BidList onDisk;
  ASSERT_TRUE(LoadBidFile(folder_.PathOf("bids.xml"), onDisk));
  ASSERT_EQ(onDisk.RowCount(), 1u);
  EXPECT_EQ(onDisk.BidAt(0)->MaxBid(), 40.0f);
  EXPECT_EQ(onDisk.BidAt(0)->Margin(), 4);
  EXPECT_EQ(DetailsOf(path, item, "Commit sent").rfind("maximum 40.00,", 0), 0u) << DetailsOf(path, item, "Commit sent");
  EXPECT_EQ(DetailsOf(path, item, "Placed").rfind("40.00", 0), 0u) << DetailsOf(path, item, "Placed");
  EXPECT_NE(DetailsOf(path, item, "Warning").find("the commit had left"), std::string::npos);
  EXPECT_EQ(Logged("/ws/AcceptBid").size(), 1u);
}

// Stopping while the site has stopped answering, with a dozen checks before
// the moment and reads stalled on it, takes under a second: everything in
// flight gives up at once, none waits for libcurl's next look at its flag.
TEST_F(SnipeEngineTest, StopWithStalledChecksEndsWithinASecond) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> bids;  // item, id
  for (int i = 0; i < 12; ++i) {
    // The first check comes 3 s after the start.
    const std::uint32_t item = site_->AddAuction("Lot " + std::to_string(i), SnipeEngine::kFirstCheck / 1'000'000 + 13);
    bids.emplace_back(item, Watch(item, 10));
  }
  engine_->Start();
  const auto started = std::chrono::steady_clock::now();
  const auto watching = [&] {
    for (const auto& [item, id] : bids) {
      if (Shown(id) == nullptr || Shown(id)->status != BidStatus::Watching) return false;
    }
    return true;
  };
  while (!watching() && std::chrono::steady_clock::now() - started < 2s) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(watching());
  for (const auto& [item, id] : bids) site_->SetFault(item, "stall");
  std::this_thread::sleep_until(started + 5s);

  const auto stopping = std::chrono::steady_clock::now();
  engine_->Stop();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopping);
  EXPECT_LT(took.count(), 1000) << took.count() << " ms";
  EXPECT_TRUE(ui_.Boxes().empty()) << "nothing given up is shown: " << ui_.Boxes().front();
}

namespace {

// The site a long way off, where the clock's estimate stays wide and the
// probes go on until the moment.
class DistantSiteTest : public SnipeEngineTest {
 protected:
  void Configure(PracticeSiteOptions& options) override { options.rttMs = 300; }
};

}  // namespace

// A page that stops matching shortly before the moment opens one report,
// not one for every probe of the clock.
TEST_F(DistantSiteTest, APageThatStopsMatchingBeforeTheMomentOpensOneReport) {
  const std::uint32_t item = site_->AddAuction("Clock", 30);
  const std::uint32_t id = Watch(item, 10);
  engine_->Start();
  for (int i = 0; i < 100 && (Shown(id) == nullptr || Shown(id)->status != BidStatus::Watching); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(Shown(id)->status, BidStatus::Watching);
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(ui_.Reports().empty());
  site_->SetFault(item, "nomatch");
  std::this_thread::sleep_for(std::chrono::seconds(site_->EndTime(item) - 10 - site_->SiteNow()));
  EXPECT_EQ(ui_.Reports().size(), 1u);
}

// The clock's reads before the moment fail as the bid's own would: their
// box names the auction as every read's does, never the bare error alone.
TEST_F(DistantSiteTest, AFailedReadOfTheClockNamesItsAuction) {
  const std::uint32_t item = site_->AddAuction("Clock", 30);
  const std::uint32_t id = Watch(item, 10);
  engine_->Start();
  for (int i = 0; i < 100 && (Shown(id) == nullptr || Shown(id)->status != BidStatus::Watching); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(Shown(id)->status, BidStatus::Watching);
  std::this_thread::sleep_for(2s);
  site_->SetFault(item, "reset");
  std::this_thread::sleep_for(4s);
  const auto boxes = ui_.Boxes();
  ASSERT_FALSE(boxes.empty());
  for (const std::string& box : boxes) {
    EXPECT_NE(box.find("\n\nItem " + std::to_string(item) + " (Clock): the connection was cut"), std::string::npos)
        << box;
  }
}

namespace {

// A site that closes connections idle for 3 s, as front ends do.
class IdleCloseTest : public SnipeEngineTest {
 protected:
  void Configure(PracticeSiteOptions& options) override { options.idleCloseSeconds = 3; }
};

}  // namespace

// The setup goes well before the moment, and its connection is closed
// meanwhile: the commit's is opened again shortly before the moment, so the
// commit goes on a kept one, on its margin.
TEST_F(IdleCloseTest, TheCommitsConnectionIsOpenedAgainBeforeTheMoment) {
  const std::uint32_t item = site_->AddAuction("Clock", 18);
  Watch(item, 4);
  engine_->Start();
  std::this_thread::sleep_for(std::chrono::seconds(site_->EndTime(item) - site_->SiteNow() - 2));

  const auto commits = Logged("/ws/AcceptBid");
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_NE(commits[0].find("\"new_connection\":false"), std::string::npos) << commits[0];
  const double off = (LocalMs(commits[0]) - (site_->EndTime(item) - 4) * 1000) / 1000.0;
  // The design's window: precision is the benchmark's to measure.
  EXPECT_GE(off, -2.0) << off << " s early";
  EXPECT_LE(off, 1.0) << off << " s late";
  const auto setups = Logged("/ws/MakeBid");
  ASSERT_EQ(setups.size(), 1u);
  EXPECT_GT(LocalMs(commits[0]) - LocalMs(setups[0]), 4000) << "the setup's connection had been idle too long";
}

namespace {

// A distant site that closes connections idle for 10 s: about a second
// before the moment, after the read that would open the commit's
// connection again has seen it open.
class LateIdleCloseTest : public SnipeEngineTest {
 protected:
  void Configure(PracticeSiteOptions& options) override {
    options.rttMs = 200;
    options.idleCloseSeconds = 10;
  }
};

}  // namespace

// The commit's connection closed while the commit waits for its moment is
// opened again in time: the commit goes on a connection opened before it
// was sent, on its margin.
TEST_F(LateIdleCloseTest, AConnectionClosedWhileTheCommitWaitsIsOpenedAgain) {
  const std::uint32_t item = site_->AddAuction("Clock", 30);
  Watch(item, 4);
  engine_->Start();
  std::this_thread::sleep_for(std::chrono::seconds(site_->EndTime(item) - site_->SiteNow() - 1));

  const auto commits = Logged("/ws/AcceptBid");
  const auto setups = Logged("/ws/MakeBid");
  ASSERT_EQ(commits.size(), 1u);
  ASSERT_EQ(setups.size(), 1u);
  const double off = (LocalMs(commits[0]) - (site_->EndTime(item) - 4) * 1000) / 1000.0;
  // The design's window: precision is the benchmark's to measure.
  EXPECT_GE(off, -2.0) << off << " s early";
  EXPECT_LE(off, 1.0) << off << " s late";
  // The setup's connection closed 10 s after its reply: in the last 2.5 s
  // before the commit, while it waited.
  const long long idle = LocalMs(commits[0]) - LocalMs(setups[0]);
  EXPECT_GT(idle, 10'000);
  EXPECT_LT(idle, 12'500);
  EXPECT_NE(commits[0].find("\"new_connection\":false"), std::string::npos) << commits[0];
}

namespace {

// The events of the item's history, in order.
std::vector<std::string> EventsOf(const std::string& path, std::uint32_t item) {
  std::vector<std::string> events;
  for (const HistoryLog::Line& line : HistoryLog::LinesOf(path, item)) events.push_back(line.event);
  return events;
}

std::ptrdiff_t PlaceOf(const std::vector<std::string>& events, const std::string& event) {
  const auto found = std::find(events.begin(), events.end(), event);
  return found == events.end() ? -1 : found - events.begin();
}

// A site whose clock is set back by 1.3 s: every reply after it contradicts
// an estimate narrowed on loopback.
class ClockSetTest : public SnipeEngineTest {
 protected:
  static constexpr int kShiftMs = -1300;

  void SetUp() override {
    SnipeEngineTest::SetUp();
    engine_->KeepHistory(history_);
  }
  void WaitForANarrowEstimate() {
    const auto narrow = [&] {
      const auto clocks = engine_->Snapshot()->siteClocks;
      return !clocks.empty() && clocks.front().width < 200'000;
    };
    for (int i = 0; i < 200 && !narrow(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(narrow());
  }
  // The clock set, and the page read a few times by it.
  void SetTheClock(std::uint32_t id) {
    site_->ShiftClock(kShiftMs);
    for (int i = 0; i < 4; ++i) {
      engine_->Refresh(id);
      std::this_thread::sleep_for(300ms);
    }
  }

  static long long SystemNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
  }

  std::string history_ = folder_.PathOf("history.log");
};

}  // namespace

// Far from any moment the estimate starts again, told in the history before
// the commit, which then goes by the site's clock as it now is.
TEST_F(ClockSetTest, FarFromAMomentTheEstimateStartsAgain) {
  const std::uint32_t item = site_->AddAuction("Clock", 40);
  const std::uint32_t id = Watch(item, 4);
  engine_->Start();
  WaitForANarrowEstimate();
  SetTheClock(id);
  EXPECT_NE(PlaceOf(EventsOf(history_, item), "Clock reset"), -1) << "more than 15 s before the moment";
  std::this_thread::sleep_for(std::chrono::seconds(site_->EndTime(item) - site_->SiteNow() + 1));

  const auto commits = Commits();
  ASSERT_EQ(commits.count(item), 1u);
  const double off = (commits.at(item) + kShiftMs - (site_->EndTime(item) - 4) * 1000) / 1000.0;
  EXPECT_GE(off, -2.0) << off << " s early";
  EXPECT_LE(off, 1.0) << off << " s late";
  const auto events = EventsOf(history_, item);
  EXPECT_LT(PlaceOf(events, "Clock reset"), PlaceOf(events, "Commit sent"));
}

// Set 5 s before the moment, with the setup under way: the commit goes by
// the estimate as it was, and the reset waits until it has left (it comes
// with the commit's reply or a later one).
TEST_F(ClockSetTest, JustBeforeAMomentTheEstimateHoldsUntilTheCommitHasLeft) {
  const std::uint32_t item = site_->AddAuction("Vase", 26);
  const std::uint32_t id = Watch(item, 4);
  engine_->Start();
  WaitForANarrowEstimate();
  const long long moment = (site_->EndTime(item) - 4) * 1000;  // local ms, the clock not yet set
  std::this_thread::sleep_for(std::chrono::milliseconds(moment - 5000 - SystemNowMs()));
  ASSERT_NE(PlaceOf(EventsOf(history_, item), "Setup sent"), -1);
  SetTheClock(id);
  for (int i = 0; i < 200 && PlaceOf(EventsOf(history_, item), "Clock reset") == -1; ++i) {
    std::this_thread::sleep_for(100ms);
  }

  const auto commits = Commits();
  ASSERT_EQ(commits.count(item), 1u);
  const double off = (commits.at(item) - moment) / 1000.0;
  EXPECT_GE(off, -2.0) << off << " s early";
  EXPECT_LE(off, 1.0) << off << " s late";
  const auto events = EventsOf(history_, item);
  ASSERT_NE(PlaceOf(events, "Clock reset"), -1) << "once no moment is near";
  EXPECT_GT(PlaceOf(events, "Clock reset"), PlaceOf(events, "Commit sent"));
}

namespace {

struct CommitCase {
  const char* title;
  double price;
  const char* highBidder;
  float maximum;
  const char* fault;
  std::vector<std::string> told;  // in this order
  std::vector<std::string> never;
  const char* said;    // an event of `told`,
  const char* detail;  // and what its line says
  // A second before the auction's end: a bid not placed has left Waiting.
  BidStatus before;
  const char* note;  // in the row, once the auction is over
  const char* failed = nullptr;  // the end of a "Commit failed" line
};

}  // namespace

// Each commit is told as the site took it, by the reply's patterns where
// they decide and otherwise by the page read after it: never "Placed" for
// a refused bid, never "Failed" for one whose reply was cut after the site
// recorded it.
class CommitOutcomeTest : public SnipeEngineTest {
 protected:
  void Run(bool patterns, const std::vector<CommitCase>& cases) {
    if (!patterns) {
      std::string servers = TempFolder::Read(serversPath_);
      for (const char* tag : {"acceptedexp", "refusedexp"}) {
        const std::size_t from = servers.find(std::string("<") + tag + ">");
        const std::string close = std::string("</") + tag + ">";
        ASSERT_NE(from, std::string::npos) << "the shipped file has " << tag;
        servers.erase(from, servers.find(close) + close.size() - from);
      }
      const std::string path = folder_.Write("servers-plain.xml", servers);
      engine_->Call([&](BidList& list) {
        ASSERT_TRUE(list.AccountRecord().SetAccount(ServerList(path), "sniper", "pw", "USA"));
      });
    }
    const std::string history = folder_.PathOf("history.log");
    engine_->KeepHistory(history);
    std::vector<std::uint32_t> items;
    std::vector<std::uint32_t> ids;
    for (const CommitCase& c : cases) {
      items.push_back(site_->AddAuction(c.title, 12, c.price, c.highBidder));
      ASSERT_TRUE(site_->SetFault(items.back(), c.fault));
      ids.push_back(Watch(items.back(), 4, c.maximum));
    }
    engine_->Start();
    std::this_thread::sleep_for(11s);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Bid* bid = Shown(ids[i]);
      ASSERT_NE(bid, nullptr);
      EXPECT_EQ(bid->status, cases[i].before) << cases[i].title << ": " << bid->note;
    }
    std::this_thread::sleep_for(5s);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const CommitCase& c = cases[i];
      const Bid* bid = Shown(ids[i]);
      ASSERT_NE(bid, nullptr);
      EXPECT_EQ(bid->note, c.note) << c.title;
      EXPECT_NE(BidColumns::CellIcon(*bid, BidColumns::kNote), -1) << c.title;
      const auto events = Events(history, items[i]);
      EXPECT_TRUE(InOrder(events, c.told)) << c.title << ": " << Joined(events);
      for (const std::string& never : c.never) {
        EXPECT_FALSE(InOrder(events, {never})) << c.title << ": " << Joined(events);
      }
      for (const HistoryLog::Line& line : HistoryLog::LinesOf(history, items[i])) {
        if (line.event == c.said) {
          EXPECT_NE(line.details.find(c.detail), std::string::npos) << c.title << ": " << line.details;
        }
        if (c.failed != nullptr && line.event == "Commit failed") {
          EXPECT_TRUE(line.details.ends_with(c.failed)) << c.title << ": " << line.details;
        }
      }
    }
    for (const std::string& box : ui_.Boxes()) ADD_FAILURE() << "no box for a commit: " << box;
  }
};

TEST_F(CommitOutcomeTest, TheReplyDecidesWhereItCan) {
  Run(true, {
      {"Taken", 5.0, "", 50.0f, "", {"Commit answered", "Placed", "Won"}, {"Failed"}, "Placed",
       "50.00, the commit arrived ", BidStatus::BidPlaced, "Won"},
      {"Too low", 60.0, "rival", 50.0f, "", {"Commit answered", "Refused", "Ended"}, {"Placed", "Won", "Lost"},
       "Refused", "your bid is too low", BidStatus::Ended, "Refused by the site: your bid is too low"},
      {"Cut reply", 5.0, "", 50.0f, "cutcommit", {"Commit failed", "Read", "Leading", "Won"}, {"Failed", "Placed"},
       "Leading", "50.00", BidStatus::BidPlaced, "Won",
       "Error: 12030 (the connection was cut while the page came); the item page will tell"},
      {"No key", 5.0, "", 50.0f, "nokey", {"Key missing", "Failed", "Ended"}, {"Commit sent"}, "Ended",
       "Not placed: the site's reply to the bid setup held no bid key", BidStatus::Ended,
       "Not placed: the site's reply to the bid setup held no bid key"},
      {"Setup refused", 5.0, "", 50.0f, "errorsetup", {"Key missing", "Failed", "Ended"}, {"Commit sent"}, "Ended",
       "Not placed: the site answered 503 Service Unavailable", BidStatus::Ended,
       "Not placed: the site answered 503 Service Unavailable"},
  });
}

TEST_F(CommitOutcomeTest, WithoutPatternsThePageDecides) {
  Run(false, {
      {"Taken", 5.0, "", 50.0f, "", {"Commit answered", "Read", "Leading", "Won"}, {"Failed"}, "Leading",
       "50.00, the commit arrived ", BidStatus::BidPlaced, "Won"},
      {"Beaten at once", 20.0, "rival", 50.0f, "strongrival", {"Commit answered", "Read", "Outbid at once", "Lost"},
       {"Leading", "Placed", "Won"}, "Outbid at once", "US $50.50, high bidder rival", BidStatus::BidPlaced,
       "Lost: outbid by rival at US $50.50"},
      {"Too low", 49.8, "rival", 50.0f, "", {"Commit answered", "Read", "Not recorded", "Ended"}, {"Leading", "Placed"},
       "Not recorded", "US $49.80, high bidder rival", BidStatus::Ended, "Not placed: the site did not record the bid"},
  });
}

// A commit whose reply has not come (nor failed) when the auction ends: the
// final page decides, and another bidder below the maximum means the site
// never took the bid. Not "Lost: outbid" by a price under the maximum; and
// the commit's failure, half a minute later, tells no second end.
TEST_F(SnipeEngineTest, ACommitUnansweredAtTheEndIsJudgedByTheFinalPageOnce) {
  const std::string history = folder_.PathOf("history.log");
  engine_->KeepHistory(history);
  const std::uint32_t item = site_->AddAuction("Stalled", 12, 5.0, "rival");
  ASSERT_TRUE(site_->SetFault(item, "stallcommit"));
  const std::uint32_t id = Watch(item, 4, 50.0f);
  const auto WaitFor = [](const std::function<bool()>& done, std::chrono::seconds limit) {
    for (const auto end = std::chrono::steady_clock::now() + limit; !done();) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  };
  engine_->Start();
  ASSERT_TRUE(WaitFor([&] { return InOrder(Events(history, item), {"Commit sent", "Ended"}); }, 20s))
      << Joined(Events(history, item));
  EXPECT_EQ(Shown(id)->note, "Not placed: the site did not record the bid");
  // The commit's own deadline passes.
  ASSERT_TRUE(WaitFor([&] { return InOrder(Events(history, item), {"Commit failed"}); }, 40s))
      << Joined(Events(history, item));
  std::this_thread::sleep_for(3s);
  const auto events = Events(history, item);
  EXPECT_EQ(std::count(events.begin(), events.end(), "Ended"), 1) << Joined(events);
  EXPECT_EQ(std::count(events.begin(), events.end(), "Not recorded"), 1) << Joined(events);
  EXPECT_FALSE(InOrder(events, {"Lost"})) << Joined(events);
  const auto failed = std::find(events.begin(), events.end(), "Commit failed");
  EXPECT_EQ(std::find(failed, events.end(), "Read"), events.end()) << "no read once the end was told: " << Joined(events);
  EXPECT_EQ(Shown(id)->note, "Not placed: the site did not record the bid");
}

// A bid of the saved list whose auction ended while the program was not
// running says so; one added now to an ended auction had no moment to miss.
TEST_F(SnipeEngineTest, AnAuctionThatEndedWhileTheProgramWasNotRunningIsMissed) {
  const std::uint32_t saved = site_->AddAuction("Lamp", 1);
  const std::uint32_t late = site_->AddAuction("Chair", 1);
  std::this_thread::sleep_for(2s);
  BidList list;
  Bid bid;
  bid.SetItem(saved);
  bid.SetMaxBid(50.0f);
  list.AddBid(bid);
  const std::string path = folder_.PathOf("bids.xml");
  ASSERT_TRUE(SaveBidFile(path, list));
  std::uint32_t savedId = 0;
  engine_->Call([&](BidList& engineList) {
    ASSERT_TRUE(LoadBidFile(path, engineList));
    savedId = engineList.BidAt(0)->Id();
  });
  const std::uint32_t lateId = Watch(late, 4);
  engine_->Start();
  std::this_thread::sleep_for(4s);

  ASSERT_NE(Shown(savedId), nullptr);
  EXPECT_EQ(Shown(savedId)->status, BidStatus::Ended);
  EXPECT_EQ(Shown(savedId)->note, "Missed: Quorrel was not running at the moment");
  ASSERT_NE(Shown(lateId), nullptr);
  EXPECT_EQ(Shown(lateId)->status, BidStatus::Ended);
  EXPECT_EQ(Shown(lateId)->note, "");
}

// How a bid ended is kept in bids.xml over a restart, whatever the site
// shows now: a Note of the last run stands, and one found now is saved.
TEST_F(SnipeEngineTest, NotesOfEndedBidsAreKeptOverARestart) {
  const std::uint32_t refused = site_->AddAuction("Lamp", 1);
  const std::uint32_t missed = site_->AddAuction("Chair", 1);
  std::this_thread::sleep_for(2s);
  BidList list;
  for (const std::uint32_t item : {refused, missed}) {
    Bid bid;
    bid.SetItem(item);
    bid.SetMaxBid(50.0f);
    if (item == refused) bid.note = "Refused by the site: your bid is too low";
    list.AddBid(bid);
  }
  const std::string path = folder_.PathOf("bids.xml");
  ASSERT_TRUE(SaveBidFile(path, list));
  const std::string history = folder_.PathOf("history.log");
  engine_->KeepHistory(history);
  std::vector<std::uint32_t> ids;
  engine_->Call([&](BidList& engineList) {
    ASSERT_TRUE(LoadBidFile(path, engineList));
    for (std::size_t row = 0; row < engineList.RowCount(); ++row) ids.push_back(engineList.BidAt(row)->Id());
  });
  engine_->Start();
  std::this_thread::sleep_for(4s);

  const char* notes[] = {"Refused by the site: your bid is too low", "Missed: Quorrel was not running at the moment"};
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_NE(Shown(ids[i]), nullptr);
    EXPECT_EQ(Shown(ids[i])->status, BidStatus::Ended);
    EXPECT_EQ(Shown(ids[i])->note, notes[i]);
  }
  engine_->WaitForSaves();
  BidList onDisk;
  ASSERT_TRUE(LoadBidFile(path, onDisk));
  ASSERT_EQ(onDisk.RowCount(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(onDisk.BidAt(i)->note, notes[i]);
  // The kept Note was told by the run that wrote it: its end now is the
  // read's, and a notification would tell it again at every start.
  for (const HistoryLog::Line& line : HistoryLog::LinesOf(history, refused)) {
    if (line.event == "Ended") {
      EXPECT_EQ(line.details.find("Refused"), std::string::npos) << line.details;
    }
  }
}

// A warning whose reason went is withdrawn: a bid changed is told "Warning
// gone" and checked again, and the new check warns only of what still holds.
TEST_F(SnipeEngineTest, AChangedBidWithdrawsItsWarning) {
  const std::string path = folder_.PathOf("history.log");
  engine_->KeepHistory(path);
  const std::uint32_t item = site_->AddAuction("Teapot", 300, 30.0, "rival");
  const std::uint32_t id = Watch(item, 10, 20.0f);
  engine_->Start();
  const auto noteOf = [&] { return Shown(id) != nullptr ? Shown(id)->note : std::string(); };
  const auto until = [](const std::function<bool()>& done) {
    for (int i = 0; i < 100 && !done(); ++i) std::this_thread::sleep_for(100ms);
    return done();
  };
  ASSERT_TRUE(until([&] { return noteOf().find("The maximum bid is not above") != std::string::npos; })) << noteOf();
  engine_->EditBid(id, item, 40.0f, 10, {}, 1);
  ASSERT_TRUE(until([&] { return !noteOf().empty() && noteOf().find("maximum") == std::string::npos; })) << noteOf();
  EXPECT_TRUE(InOrder(Events(path, item), {"Warning", "Warning gone", "Warning"})) << Joined(Events(path, item));
}

namespace {

// Told of a sleep, the engine names the due bids whose moments are still
// to come, in their history too, and places nothing until the wake. Then
// only the bid whose moment fell in the sleep is missed; the one whose
// moment is still to come goes and wins; the one an hour off was never
// named.
TEST_F(SnipeEngineTest, ASleepMissesOnlyTheMomentsThatFellInIt) {
  const std::string history = folder_.PathOf("history.log");
  engine_->KeepHistory(history);
  const std::uint32_t asleep = site_->AddAuction("Lamp", 9, 5.0, "rival");
  const std::uint32_t after = site_->AddAuction("Chair", 22, 5.0, "rival");
  const std::uint32_t far = site_->AddAuction("Table", 3600, 5.0, "rival");
  const std::uint32_t asleepId = Watch(asleep, 4);
  const std::uint32_t afterId = Watch(after, 4);
  const std::uint32_t farId = Watch(far, 4);
  engine_->Start();
  const auto watching = [&] {
    for (const std::uint32_t id : {asleepId, afterId, farId}) {
      if (Shown(id) == nullptr || Shown(id)->status != BidStatus::Watching) return false;
    }
    return true;
  };
  for (int i = 0; i < 40 && !watching(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(watching());

  std::mutex lock;
  std::condition_variable toldNow;
  std::optional<std::vector<SleepMiss>> told;
  engine_->Sleeping([&](std::vector<SleepMiss> missed) {
    std::lock_guard<std::mutex> guard(lock);
    told = std::move(missed);
    toldNow.notify_all();
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(toldNow.wait_for(guard, 5s, [&] { return told.has_value(); }));
  }
  std::vector<std::uint32_t> named;
  for (const SleepMiss& miss : *told) named.push_back(miss.item);
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::uint32_t>{asleep, after}));
  EXPECT_EQ(SleepMiss::NoticeText(*told).rfind("Sleeping now misses the bid on Lamp at ", 0), 0u)
      << SleepMiss::NoticeText(*told);
  EXPECT_NE(SleepMiss::NoticeText(*told).find(" and 1 more"), std::string::npos);

  std::this_thread::sleep_for(std::chrono::seconds(site_->EndTime(asleep) - site_->SiteNow() + 1));
  engine_->Woke();
  std::this_thread::sleep_for(std::chrono::seconds(site_->EndTime(after) - site_->SiteNow() + 1));
  // The final read comes within 5 s of the end: more on a loaded machine.
  const auto over = [&] {
    const Bid* asleepBid = Shown(asleepId);
    const Bid* afterBid = Shown(afterId);
    return asleepBid == nullptr || afterBid == nullptr ||
           (asleepBid->status == BidStatus::Ended && afterBid->status == BidStatus::Won);
  };
  for (int i = 0; i < 200 && !over(); ++i) std::this_thread::sleep_for(50ms);

  ASSERT_NE(Shown(asleepId), nullptr);
  EXPECT_EQ(Shown(asleepId)->status, BidStatus::Ended);
  EXPECT_EQ(Shown(asleepId)->note, "Missed: the computer was asleep at the moment");
  EXPECT_EQ(Shown(afterId)->status, BidStatus::Won);
  EXPECT_EQ(Shown(farId)->status, BidStatus::Watching);
  const auto commits = Commits();
  EXPECT_EQ(commits.count(asleep), 0u) << "nothing goes while asleep";
  EXPECT_EQ(commits.count(after), 1u);
  EXPECT_TRUE(InOrder(Events(history, asleep), {"Sleeping", "Ended"}));
  EXPECT_TRUE(InOrder(Events(history, after), {"Sleeping", "Placed", "Won"}));
  EXPECT_FALSE(InOrder(Events(history, far), {"Sleeping"}));
  for (const HistoryLog::Line& line : HistoryLog::LinesOf(history, asleep)) {
    if (line.event == "Sleeping") {
      EXPECT_EQ(line.details.rfind("Sleeping now misses the bid at ", 0), 0u) << line.details;
    } else if (line.event == "Ended") {
      EXPECT_EQ(line.details, "Missed: the computer was asleep at the moment");
    }
  }
}

// With no word from logind at all, the clock shows the suspend: the bid
// whose moment and end fell in it is missed, the one due later is not.
TEST_F(SnipeEngineTest, ASuspendTheClockShowsIsFoundWithoutLogind) {
  const std::uint32_t asleep = site_->AddAuction("Lamp", 600, 5.0, "rival");
  const std::uint32_t later = site_->AddAuction("Chair", 3600, 5.0, "rival");
  const std::uint32_t asleepId = Watch(asleep, 4);
  const std::uint32_t laterId = Watch(later, 4);
  engine_->Start();
  const auto statusOf = [&](std::uint32_t id) { return Shown(id) != nullptr ? Shown(id)->status : BidStatus::Unknown; };
  for (int i = 0; i < 40 && !(statusOf(asleepId) == BidStatus::Watching && statusOf(laterId) == BidStatus::Watching); ++i) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(statusOf(asleepId), BidStatus::Watching);
  ASSERT_EQ(statusOf(laterId), BidStatus::Watching);
  clock_.slept = 700 * 1'000'000LL;
  for (int i = 0; i < 40 && Shown(asleepId)->status == BidStatus::Watching; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Shown(asleepId)->status, BidStatus::Ended);
  EXPECT_EQ(Shown(asleepId)->note, "Missed: the computer was asleep at the moment");
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(Shown(laterId)->status, BidStatus::Watching);
  EXPECT_EQ(Shown(laterId)->note, "");
  EXPECT_TRUE(Logged("/ws/AcceptBid").empty());
}

}  // namespace

// bids.xml on disks that refuse, fill up or stall: the user is told, the
// list is never lost, and no bid's moment waits for the disk.
#include "engine/SnipeEngine.h"

#include "engine/HistoryLog.h"
#include "net/HttpClient.h"
#include "net/LocalClock.h"
#include "net/SiteTimeParser.h"
#include "site/ServerList.h"
#include "store/BidFile.h"
#include "support/PracticeSiteFixture.h"
#include "support/RecordingUserInterface.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class NoObserver : public EngineObserver {
 public:
  void EngineChanged() override {}
};

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A small file system of the test's own, mounted under a temporary folder
// and gone with it.
class Mount {
 public:
  // Ext4 in a file where the test must freeze it: tmpfs cannot be frozen.
  bool Tmpfs(const std::string& options) {
    return ::mount("tmpfs", point_.c_str(), "tmpfs", 0, options.c_str()) == 0 && (mounted_ = true);
  }
  bool Ext4() {
    const std::string image = folder_.PathOf("disk.img");
    return Shell("truncate -s 8M " + image) && Shell("mkfs.ext4 -q -F " + image) &&
           Shell("mount -o loop " + image + " " + point_) && (mounted_ = true);
  }
  ~Mount() {
    if (!mounted_) return;
    Shell("fsfreeze -u " + point_);
    ::umount2(point_.c_str(), MNT_DETACH);
  }
  std::string PathOf(const std::string& name) const { return point_ + "/" + name; }
  const std::string& Point() const { return point_; }

 private:
  TempFolder folder_;
  std::string point_ = [this] {
    const std::string point = folder_.PathOf("mnt");
    ::mkdir(point.c_str(), 0755);
    return point;
  }();
  bool mounted_ = false;
};

Bid NewBid(std::uint32_t item, std::int32_t margin = 5) {
  Bid bid;
  bid.SetItem(item);
  bid.SetMaxBid(12.5f);
  bid.SetMargin(margin);
  return bid;
}

// Fills the file system: a file grown until the disk refuses.
void Fill(const std::string& path) {
  std::ofstream filler(path, std::ios::binary);
  const std::string block(4096, 'x');
  while (filler.write(block.data(), block.size())) filler.flush();
}

}  // namespace

// The file system refuses the save (read-only, or full): a box and the
// status line say why, each changed bid's history notes it, the list keeps
// the bid, and once the disk takes writes again the next change or the end
// of the run puts every change on disk.
TEST(BidSaving, AFailedSaveIsToldAndNothingIsLostOnceTheDiskTakesWrites) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  struct Case {
    const char* name;
    const char* cause;
    bool full;              // else the file system becomes read-only
    bool retryByChange;     // else by the end of the run
  } cases[] = {
      {"read-only, next change", "Read-only file system", false, true},
      {"read-only, at the end", "Read-only file system", false, false},
      {"full, next change", "No space left on device", true, true},
      {"full, at the end", "No space left on device", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mount disk;
    ASSERT_TRUE(disk.Tmpfs("size=256k")) << "mount refused";
    const std::string bids = disk.PathOf("bids.xml");
    const std::string history = disk.PathOf("history.log");
    const std::string filler = disk.PathOf("filler");
    RecordingUserInterface ui;
    HttpClient client(ui);
    SiteTimeParser times;
    SystemClock clock;
    NoObserver observer;
    auto engine = std::make_unique<SnipeEngine>(client, ui, times, clock, bids, observer);
    const Bid first = NewBid(1001);
    engine->AddBid(first, false);
    ASSERT_TRUE(WaitFor([&] { return TempFolder::Read(bids).find("1001") != std::string::npos; }));
    // The history goes elsewhere: it is on the disk that fails too.
    TempFolder logs;
    engine->KeepHistory(logs.PathOf("history.log"));

    if (c.full) {
      Fill(filler);
    } else {
      ASSERT_EQ(::mount(nullptr, disk.Point().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }
    const std::string told = std::string("Can't save the bid list: ") + c.cause +
                             ". Your last changes are not on disk.";
    engine->AddBid(NewBid(1002), false);
    ASSERT_TRUE(WaitFor([&] { return engine->Snapshot()->saveFailure == told; }))
        << "status line: " << engine->Snapshot()->saveFailure;
    engine->AddBid(NewBid(1003), false);
    engine->Call([](BidList&) {});
    ASSERT_TRUE(WaitFor([&] {
      return HistoryLog::LinesOf(logs.PathOf("history.log"), 1003).size() == 2;
    }));
    EXPECT_EQ(ui.Boxes(), std::vector<std::string>{told}) << "one box for the failing run, not one a change";
    for (const std::uint32_t item : {1002u, 1003u}) {
      const auto lines = HistoryLog::LinesOf(logs.PathOf("history.log"), item);
      ASSERT_EQ(lines.size(), 2u) << item;
      EXPECT_EQ(lines[0].event, "Added");
      EXPECT_EQ(lines[1].details, told);
    }
    EXPECT_EQ(engine->Snapshot()->rows.size(), 3u) << "the list keeps what the user entered";
    EXPECT_EQ(TempFolder::Read(bids).find("1002"), std::string::npos);

    if (c.full) {
      ASSERT_EQ(::unlink(filler.c_str()), 0);
    } else {
      ASSERT_EQ(::mount(nullptr, disk.Point().c_str(), nullptr, MS_REMOUNT, nullptr), 0);
    }
    std::uint32_t firstId = 0;
    engine->Call([&](BidList& list) { firstId = list.BidAt(0)->Id(); });
    if (c.retryByChange) {
      engine->EditBid(firstId, 1001, 20.0f, 7, "", 1);
      EXPECT_TRUE(WaitFor([&] { return engine->Snapshot()->saveFailure.empty(); })) << "the status line clears";
      EXPECT_EQ(HistoryLog::LinesOf(logs.PathOf("history.log"), 1002).back().details,
                "The bid list is saved again.");
    }
    engine.reset();

    BidList onDisk;
    ASSERT_TRUE(LoadBidFile(bids, onDisk));
    ASSERT_EQ(onDisk.RowCount(), 3u);
    for (std::size_t row = 0; row < 3; ++row) EXPECT_EQ(onDisk.BidAt(row)->Item(), 1001u + row);
    if (c.retryByChange) {
      EXPECT_EQ(onDisk.BidAt(0)->Margin(), 7);
    }
    EXPECT_FALSE(std::filesystem::exists(bids + ".new")) << "no half-written file left";
  }
}

// A change at the end that cannot reach the disk either is still told, in
// the history, since no window is left to show it.
TEST(BidSaving, AChangeThatCannotBeSavedAtTheEndStaysInTheHistory) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  Mount disk;
  ASSERT_TRUE(disk.Tmpfs("size=256k")) << "mount refused";
  const std::string bids = disk.PathOf("bids.xml");
  RecordingUserInterface ui;
  HttpClient client(ui);
  SiteTimeParser times;
  SystemClock clock;
  NoObserver observer;
  TempFolder logs;
  auto engine = std::make_unique<SnipeEngine>(client, ui, times, clock, bids, observer);
  engine->KeepHistory(logs.PathOf("history.log"));
  ASSERT_EQ(::mount(nullptr, disk.Point().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  engine->AddBid(NewBid(2001), false);
  engine.reset();
  const auto lines = HistoryLog::LinesOf(logs.PathOf("history.log"), 2001);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().details,
            "Can't save the bid list: Read-only file system. Your last changes are not on disk.");
}

namespace {
class StalledDiskTest : public PracticeSiteFixture {};
}  // namespace

// A disk that stalls every write (frozen) while one bid is saved does not
// hold another bid's commit: it reaches the site on its margin.
TEST_F(StalledDiskTest, DoesNotHoldAnotherBidsMoment) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  Mount disk;
  if (!disk.Ext4()) GTEST_SKIP() << "no loop device to mount a file system that can be frozen";
  RecordingUserInterface ui;
  HttpClient client(ui);
  SiteTimeParser times;
  SystemClock clock;
  NoObserver observer;
  auto engine = std::make_unique<SnipeEngine>(client, ui, times, clock, disk.PathOf("bids.xml"), observer);
  ServerList servers(serversPath_);
  engine->Call([&](BidList& list) {
    ASSERT_TRUE(list.AccountRecord().SetAccount(servers, "sniper", "pw", "USA"));
  });
  const std::int64_t end = site_->SiteNow() + 14;
  const std::uint32_t item = site_->AddAuction("Clock", end - site_->SiteNow());
  const int margin = 4;
  engine->AddBid(NewBid(item, margin), true);
  engine->Start();
  std::this_thread::sleep_for(4s);

  // Frozen until well after the moment; a shell of its own thaws it even
  // if this test dies meanwhile.
  ASSERT_TRUE(Shell("fsfreeze -f " + disk.Point()));
  ASSERT_EQ(std::system(("(sleep 20; fsfreeze -u " + disk.Point() + ") >/dev/null 2>&1 &").c_str()), 0);
  engine->AddBid(NewBid(item + 1000), false);
  std::this_thread::sleep_for(std::chrono::seconds(end - site_->SiteNow() + 2));

  long long committed = 0;
  for (const std::string& line : Logged("/ws/AcceptBid")) {
    if (line.find("item=" + std::to_string(item)) != std::string::npos) committed = LocalMs(line);
  }
  ASSERT_NE(committed, 0) << "no commit while the disk was stalled";
  const double late = (committed - (end - margin) * 1000) / 1000.0;
  EXPECT_GE(late, -2.0);
  EXPECT_LE(late, 1.0);
  ASSERT_TRUE(Shell("fsfreeze -u " + disk.Point()));
  engine.reset();  // the stalled save completes once the disk thaws
  BidList onDisk;
  ASSERT_TRUE(LoadBidFile(disk.PathOf("bids.xml"), onDisk));
  EXPECT_EQ(onDisk.RowCount(), 2u);
}

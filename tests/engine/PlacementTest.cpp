#include "engine/Placement.h"

#include "bids/BidList.h"
#include "net/HttpClient.h"
#include "net/LocalClock.h"
#include "site/ServerList.h"
#include "support/PracticeSiteFixture.h"
#include "support/RecordingUserInterface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kSecond = 1'000'000;

// A site 200 ms away that keeps idle connections open for 10 s: long
// enough that the setup's is open whenever a commit here leaves.
class PlacementTest : public PracticeSiteFixture {
 protected:
  void Configure(PracticeSiteOptions& options) override {
    options.rttMs = 200;
    options.idleCloseSeconds = 10;
  }

  void SetUp() override {
    PracticeSiteFixture::SetUp();
    client_ = std::make_unique<HttpClient>(ui_);
    ServerList servers(serversPath_);
    ASSERT_TRUE(list_.AccountRecord().SetAccount(servers, "sniper", "pw", "USA"));
  }

  // The report of this kind, once it came (local microseconds); none
  // within the limit.
  std::optional<std::int64_t> WaitForReport(Placement::Report::Kind kind, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> guard(lock_);
    const bool came = heard_.wait_for(guard, limit, [&] {
      for (const auto& [k, at] : reports_) {
        if (k == kind) return true;
      }
      return false;
    });
    if (!came) return std::nullopt;
    for (const auto& [k, at] : reports_) {
      if (k == kind) return at;
    }
    return std::nullopt;
  }

  std::unique_ptr<Placement> Start(std::uint32_t item, std::int64_t idleClose, std::int64_t keptWait) {
    Bid bid;
    bid.SetItem(item);
    bid.SetMaxBid(20.0f);
    bid.SetMargin(5);
    bid.account = &list_.AccountRecord();
    Placement::Times times;
    times.commitBy = clock_.NowMicros() + 3 * kSecond;
    times.lastLeave = clock_.NowMicros() + 60 * kSecond;
    times.tries = 1;
    times.keptWait = keptWait;
    times.idleClose = idleClose;
    return std::make_unique<Placement>(*client_, ui_, clock_, bid, times, [this](Placement::Report report) {
      std::lock_guard<std::mutex> guard(lock_);
      reports_.emplace_back(report.kind, clock_.NowMicros());
      heard_.notify_all();
    });
  }

  RecordingUserInterface ui_;
  SystemClock clock_;
  BidList list_;
  std::unique_ptr<HttpClient> client_;
  std::mutex lock_;
  std::condition_variable heard_;
  std::vector<std::pair<Placement::Report::Kind, std::int64_t>> reports_;
};

}  // namespace

// Go comes a second after the setup's reply, the moment reckoned for a
// new connection. The setup's connection, open all along, saves the commit
// the kept wait only where the site is known to keep it open that long
// more; where the site was measured to close it sooner, the commit goes at
// once, and on a new connection, as it was timed: on the old one it would
// arrive a round trip early.
TEST_F(PlacementTest, TheCommitGoesOnTheConnectionItWasTimedFor) {
  const struct {
    const char* name;
    std::int64_t idleClose;  // as measured before; 0: not known
    bool kept;
  } cases[] = {
      {"idle close not known", 0, true},
      {"idle close well past the wait", 8 * kSecond, true},
      {"closed before the wait is over", 1'500'000, false},
  };
  const std::int64_t keptWait = kSecond;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reports_.clear();
    const std::uint32_t item = site_->AddAuction("Lamp", 120, 1.0, "rival");
    std::unique_ptr<Placement> placement = Start(item, c.idleClose, keptWait);
    const std::optional<std::int64_t> key = WaitForReport(Placement::Report::KeyFound, 10s);
    ASSERT_TRUE(key.has_value());
    std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                  std::chrono::microseconds(*key + kSecond - clock_.NowMicros()));
    const std::int64_t go = clock_.NowMicros();
    placement->Go(keptWait);
    const std::optional<std::int64_t> sent = WaitForReport(Placement::Report::CommitSent, 10s);
    ASSERT_TRUE(sent.has_value());
    ASSERT_TRUE(WaitForReport(Placement::Report::Finished, 10s).has_value());
    placement.reset();
    // The site closed nothing: the connection the commit went on was chosen.
    EXPECT_FALSE(WaitForReport(Placement::Report::LaneClosed, 0s).has_value());

    std::string commit;
    for (const std::string& line : Logged("/ws/AcceptBid")) {
      if (line.find("item=" + std::to_string(item) + "&") != std::string::npos) commit = line;
    }
    ASSERT_FALSE(commit.empty());
    EXPECT_NE(commit.find(c.kept ? "\"new_connection\":false" : "\"new_connection\":true"), std::string::npos)
        << commit;
    // Generous for a loaded machine: the two differ by the whole wait.
    if (c.kept) {
      EXPECT_GE(*sent - go, keptWait - 50'000);
    } else {
      EXPECT_LT(*sent - go, keptWait - 250'000);
    }
  }
}

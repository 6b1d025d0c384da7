#include "engine/SiteClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kMs = 1'000;

SiteTime Floor(std::int64_t siteMicros) {
  return static_cast<SiteTime>(siteMicros >= 0 ? siteMicros / kSecond : -((-siteMicros + kSecond - 1) / kSecond));
}

// A site whose clock runs `offset` ahead of the local one, as the engine
// meets it: requests on a kept connection unless it closes them, each half
// of an exchange `oneWay` plus up to `jitter` of it more, the Date stamped
// when the request is in and the page made after it (up to `making`; the
// probes read the page the site makes fastest, as the engine's do), our
// own thread noticing the reply up to `late` after it came.
struct Conditions {
  std::string name;
  std::int64_t oneWay;
  double jitter;
  std::int64_t making;
  std::int64_t late;
  bool keepsConnections;
  // From this step on every exchange takes `slowBy` longer each way.
  int slowsAt;
  std::int64_t slowBy;
  // Most servers stamp the Date once the page is made; and at some sites
  // no page is fast, the probes' own included.
  bool stampedWhenMade = false;
  bool noFastPage = false;
  // A front end answers the connection nearby and opens its own to the
  // site once the request is in: that round trip is hidden in the exchange.
  bool connectedNearby = false;
};

void PrintTo(const Conditions& c, std::ostream* out) { *out << c.name; }

class Site {
 public:
  Site(const Conditions& c, std::uint32_t seed) : c_(c), random_(seed) {}

  std::int64_t offset = 1'765'000'000 * kSecond + 123'457;

  ExchangeTiming Exchange(std::int64_t sent, int step, SiteTime& date, bool fastPage = false) {
    const std::int64_t oneWay = c_.oneWay + (step >= c_.slowsAt ? c_.slowBy : 0);
    auto half = [&] { return oneWay + static_cast<std::int64_t>(Uniform(c_.jitter) * oneWay); };
    ExchangeTiming timing;
    timing.sent = sent;
    timing.newConnection = !kept_;
    std::int64_t at = sent;
    if (!kept_) {
      // The connection's own round trip, as the client measures it.
      const std::int64_t toSite = half() + half();
      timing.connect = c_.connectedNearby ? 100 : toSite;
      timing.ready = timing.connect;
      at += c_.connectedNearby ? timing.connect + toSite : toSite;
    }
    const std::int64_t making = c_.noFastPage ? static_cast<std::int64_t>((0.5 + Uniform(0.5)) * c_.making)
                                : fastPage    ? 0
                                              : static_cast<std::int64_t>(Uniform(1.0) * c_.making);
    const std::int64_t in = at + half();
    const std::int64_t stamped = c_.stampedWhenMade ? in + making : in;
    date = Floor(stamped + offset);
    timing.firstByte = in + making + half() + static_cast<std::int64_t>(Uniform(1.0) * c_.late);
    timing.keptAlive = c_.keepsConnections;
    kept_ = c_.keepsConnections;
    return timing;
  }

  double Uniform(double upTo) { return std::uniform_real_distribution<double>(0.0, upTo)(random_); }

 private:
  Conditions c_;
  std::mt19937 random_;
  bool kept_ = false;
};

// The truth lies within the estimate's bounds.
::testing::AssertionResult Holds(const SiteClock& clock, std::int64_t offset, std::int64_t at) {
  const std::int64_t truth = at + offset;
  if (clock.EarliestSiteMicrosAt(at) <= truth && truth <= clock.LatestSiteMicrosAt(at)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the site's clock is " << truth - clock.EarliestSiteMicrosAt(at)
                                       << " us past the estimate's earliest, which is " << clock.Width()
                                       << " us wide";
}

class SiteClockUnder : public ::testing::TestWithParam<Conditions> {};

}  // namespace

// Reads about once a second and a probe whenever the estimate asks for one,
// for five minutes, under each condition: after every reply the estimate
// holds the truth, it never starts again, and it ends narrow enough to time
// a commit by.
TEST_P(SiteClockUnder, EstimateAlwaysHoldsTheTruth) {
  const Conditions& c = GetParam();
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Site site(c, seed);
    SiteClock clock;
    std::int64_t now = 5 * kSecond;
    int probes = 0;
    for (int step = 0; step < 300; ++step) {
      const std::optional<std::int64_t> probe = clock.ProbeSendTime(now + 20 * kMs);
      probes += probe.has_value();
      const std::int64_t sent = probe ? *probe : now + kSecond / 2 + static_cast<std::int64_t>(site.Uniform(kSecond));
      SiteTime date = 0;
      const ExchangeTiming timing = site.Exchange(sent, step, date, probe.has_value());
      clock.AddReply(date, timing);
      ASSERT_TRUE(Holds(clock, site.offset, timing.firstByte)) << "step " << step;
      now = timing.firstByte;
    }
    EXPECT_EQ(clock.Resets(), 0);
    EXPECT_TRUE(clock.Precise());
    // With the connection's round trip hidden in the exchange, nothing
    // tells how the exchange divides: the estimate stays about one exchange
    // wide, and holding the truth is what counts.
    if (!c.connectedNearby) {
      EXPECT_LE(clock.Width(), 2 * (c.oneWay + c.slowBy) + c.making + c.late + 40 * kMs)
          << "no wider than one exchange's own spread";
    }
    // (Nearby, each exchange on a new connection, probes never narrow it
    // as far as their replies' spread: they go on.)
    if (!c.connectedNearby) {
      EXPECT_LT(probes, 200) << "probing settles";
    }
    EXPECT_GE(clock.ArrivalDelay(true), c.oneWay + c.slowBy);
    EXPECT_LE(clock.ArrivalDelay(true), (c.oneWay + c.slowBy) * 3 / 2 + c.making / 2 + c.late + 5 * kMs)
        << "a commit on a kept connection is aimed by the network's one way, not a connection's";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, SiteClockUnder,
    ::testing::Values(
        Conditions{"local", 100, 0.0, 0, 0, true, 1 << 30, 0},
        Conditions{"steady_150ms", 75 * kMs, 0.0, 0, 0, true, 1 << 30, 0},
        Conditions{"jitter_both_ways", 150 * kMs, 0.3, 0, 0, true, 1 << 30, 0},
        Conditions{"page_slow_after_the_stamp", 25 * kMs, 0.1, 400 * kMs, 0, true, 1 << 30, 0},
        Conditions{"busy_computer", 25 * kMs, 0.0, 0, 45 * kMs, true, 1 << 30, 0},
        Conditions{"new_connection_each_time", 75 * kMs, 0.3, 0, 5 * kMs, false, 1 << 30, 0},
        Conditions{"connected_nearby_each_time", 75 * kMs, 0.3, 0, 5 * kMs, false, 1 << 30, 0, false, false, true},
        Conditions{"network_slows", 50 * kMs, 0.2, 10 * kMs, 5 * kMs, true, 150, 50 * kMs},
        Conditions{"everything", 150 * kMs, 0.3, 100 * kMs, 30 * kMs, true, 200, 150 * kMs},
        Conditions{"no_fast_page_stamped_on_arrival", 25 * kMs, 0.1, 800 * kMs, 0, true, 1 << 30, 0, false, true},
        Conditions{"no_fast_page_stamped_when_made", 25 * kMs, 0.1, 800 * kMs, 0, true, 1 << 30, 0, true, true}),
    [](const ::testing::TestParamInfo<Conditions>& info) { return info.param.name; });

// A site whose clock was set (five seconds on): one contradicting reply is
// dropped, a consistent run restarts the estimate on the new truth, but
// not while a moment is near; the run counts on until it may.
TEST(SiteClock, ClockSetOnTheSiteRestartsOnlyOnAConsistentRun) {
  const Conditions c{"set", 20 * kMs, 0.0, 0, 0, true, 1 << 30, 0};
  Site site(c, 7);
  SiteClock clock;
  std::int64_t now = kSecond;
  auto read = [&](bool mayRestart) {
    SiteTime date = 0;
    const ExchangeTiming timing = site.Exchange(now + 777 * kMs, 0, date);
    clock.AddReply(date, timing, mayRestart);
    now = timing.firstByte;
  };
  for (int i = 0; i < 10; ++i) read(true);
  const std::int64_t before = site.offset;
  site.offset += 5 * kSecond;
  read(true);
  EXPECT_EQ(clock.Resets(), 0) << "one reply is an outlier";
  EXPECT_TRUE(Holds(clock, before, now)) << "and leaves the estimate as it was";
  for (int i = 0; i < 5; ++i) read(false);
  EXPECT_EQ(clock.Resets(), 0) << "held before a moment";
  read(true);
  EXPECT_EQ(clock.Resets(), 1);
  EXPECT_TRUE(Holds(clock, site.offset, now));
  read(true);
  EXPECT_EQ(clock.Resets(), 1);
}

// A front end's cached clock stamps replies up to 90 ms late: the
// estimate takes them in by widening, never restarts, and is never off the
// truth by more than that lag.
TEST(SiteClock, LaggingDatesWidenTheEstimate) {
  const Conditions c{"lag", 40 * kMs, 0.1, 0, 0, true, 1 << 30, 0};
  Site site(c, 11);
  SiteClock clock;
  std::mt19937 random(3);
  std::int64_t now = kSecond;
  for (int step = 0; step < 300; ++step) {
    const std::optional<std::int64_t> probe = clock.ProbeSendTime(now + 20 * kMs);
    const std::int64_t sent = probe ? *probe : now + kSecond / 2;
    const std::int64_t lag = std::uniform_int_distribution<std::int64_t>(0, 90 * kMs)(random);
    site.offset -= lag;
    SiteTime date = 0;
    const ExchangeTiming timing = site.Exchange(sent, step, date);
    site.offset += lag;
    clock.AddReply(date, timing);
    now = timing.firstByte;
    const std::int64_t truth = now + site.offset;
    ASSERT_GE(truth, clock.EarliestSiteMicrosAt(now)) << "step " << step;
    ASSERT_LE(truth, clock.LatestSiteMicrosAt(now) + 90 * kMs) << "step " << step;
  }
  EXPECT_EQ(clock.Resets(), 0);
  EXPECT_GT(clock.Lag(), 0);
  EXPECT_LE(clock.Lag(), SiteClock::kDateLag);
  EXPECT_TRUE(clock.Precise());
}

// The least round trip bounds the stamps, the commit is aimed by the
// median, pages slow to make do not count in it, and both follow a network
// that became slower once its faster exchanges are past.
TEST(SiteClock, RoundTripFollowsTheRecentPast) {
  SiteClock clock;
  std::int64_t now = kSecond;
  auto exchange = [&](std::int64_t roundTrip) {
    ExchangeTiming timing;
    timing.sent = now;
    timing.firstByte = now + roundTrip;
    timing.keptAlive = true;
    clock.AddReply(1'765'000'000 + static_cast<SiteTime>(now / kSecond), timing);
    now += kSecond;
  };
  for (const std::int64_t ms : {100, 1600, 140, 1600, 120, 110, 1600, 130}) exchange(ms * kMs);
  EXPECT_EQ(clock.RoundTrip(), 100 * kMs);
  EXPECT_EQ(clock.ArrivalDelay(true), 60 * kMs) << "half the median";
  EXPECT_EQ(clock.ArrivalDelay(false), 180 * kMs);
  EXPECT_TRUE(clock.LastKept());
  for (int i = 0; i < 12; ++i) exchange(250 * kMs);
  EXPECT_EQ(clock.RoundTrip(), 250 * kMs);
  EXPECT_EQ(clock.ArrivalDelay(true), 125 * kMs);

  // A reply from before the network slowed, handed in late (a check's
  // rehearsal comes with its findings): it ages as what it is.
  ExchangeTiming late;
  late.sent = now - 20 * kSecond;
  late.firstByte = late.sent + 100 * kMs;
  late.keptAlive = false;
  clock.AddReply(1'765'000'000 + static_cast<SiteTime>(late.sent / kSecond), late);
  EXPECT_TRUE(clock.LastKept()) << "the latest reply's connection, not the one handed in last";
  for (int i = 0; i < 2; ++i) exchange(250 * kMs);
  EXPECT_EQ(clock.RoundTrip(), 250 * kMs);
  EXPECT_EQ(clock.ArrivalDelay(true), 125 * kMs);
}

// Around the probes, the checks before a moment read pages the site takes
// up to 1.5 s to make: the probing goes on until the estimate is as narrow
// as the fast page's replies allow, not as wide as the slow ones'.
TEST(SiteClock, SlowPagesAroundDoNotStopTheProbing) {
  const Conditions c{"slow_pages_around", 100, 0.0, 1500 * kMs, 0, true, 1 << 30, 0};
  Site site(c, 5);
  SiteClock clock;
  std::int64_t now = kSecond;
  while (now < 40 * kSecond) {
    const std::optional<std::int64_t> probe = clock.ProbeSendTime(now + 20 * kMs);
    SiteTime date = 0;
    if (probe) {
      const ExchangeTiming timing = site.Exchange(*probe, 0, date, true);
      clock.AddReply(date, timing);
      now = timing.firstByte;
    }
    for (int read = 0; read < 3; ++read) {
      const ExchangeTiming timing = site.Exchange(now + 100 * kMs, 0, date);
      clock.AddReply(date, timing);
      now = timing.firstByte;
    }
    ASSERT_TRUE(Holds(clock, site.offset, now));
  }
  EXPECT_LE(clock.Width(), SiteClock::kProbedWidth + 5 * kMs);
}

#include "PracticeSite.h"

#include "net/HttpClient.h"
#include "net/SiteTimeParser.h"
#include "support/RecordingUserInterface.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>
#include <memory>
#include <regex>

namespace {

class PracticeSiteTest : public testing::Test {
 protected:
  void StartWith(PracticeSiteOptions options) {
    options.port = 0;
    options.otherBidders = false;
    site_ = std::make_unique<PracticeSite>(options);
    ASSERT_TRUE(site_->Start());
  }
  bool Get(const std::string& path) { return client_.HttpGet(site_->Host(), path, page_, date_); }
  bool Post(const std::string& path, const std::string& body) {
    return client_.HttpPost(site_->Host(), path, body, page_, date_);
  }
  bool Holds(const std::string& text) const { return page_.find(text) != std::string::npos; }
  // The key of a bid setup's reply.
  std::string Key() const {
    std::smatch key;
    return std::regex_search(page_, key, std::regex("name=\"key\" value=\"(\\w+)\"")) ? key[1].str()
                                                                                 : std::string();
  }

  // The local time (ms) the site logged for its last request.
  long long LastArrivalMs() const {
    const std::string log = TempFolder::Read(folder_.PathOf("site.log"));
    const std::regex arrival("\"local_ms\":(\\d+)");
    long long last = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), arrival);
         it != std::sregex_iterator(); ++it) {
      last = std::stoll((*it)[1]);
    }
    return last;
  }
  static long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
  }

  TempFolder folder_;
  RecordingUserInterface ui_;
  std::unique_ptr<PracticeSite> site_;
  HttpClient client_{ui_};
  std::string page_, date_;
};

// The site's clock runs at its offset, and item pages state the ending time
// in the site's own style; the two differ by the time left.
TEST_F(PracticeSiteTest, ClockOffsetAndEndingTimes) {
  PracticeSiteOptions options;
  options.liveAuctions = 0;
  options.clockOffset = -3 * 3600 - 17;
  StartWith(options);
  const std::uint32_t item = site_->AddAuction("Oil lamp", 777);
  ASSERT_TRUE(Get("/ws/ViewItem?ViewItem&item=" + std::to_string(item)));
  SiteTimeParser times;
  SiteTime now = 0, end = 0;
  ASSERT_TRUE(times.ParseSiteTime(date_, now));
  ASSERT_TRUE(times.ParseSiteTime(page_, end));
  EXPECT_NEAR(end - now, 777, 1);
  EXPECT_NEAR(now - std::time(nullptr), options.clockOffset, 1);

  // Set while it runs (only by sound values), the clock moves and the
  // auction still ends by it.
  for (const char* bad : {"", "abc", "5s", "86400001"}) {
    ASSERT_TRUE(Get(std::string("/control/clock?shift_ms=") + bad));
    EXPECT_TRUE(Holds("shift_ms is milliseconds")) << bad;
  }
  ASSERT_TRUE(Get("/control/clock?shift_ms=-100000"));
  ASSERT_TRUE(Get("/ws/ViewItem?ViewItem&item=" + std::to_string(item)));
  SiteTime set = 0, stillEnds = 0;
  ASSERT_TRUE(times.ParseSiteTime(date_, set));
  ASSERT_TRUE(times.ParseSiteTime(page_, stillEnds));
  EXPECT_NEAR(set - now, -100, 1);
  EXPECT_EQ(stillEnds, end);
  EXPECT_NEAR(site_->SiteNow(), set, 1);
}

TEST_F(PracticeSiteTest, IndexListsRunningAuctionsWithItemLinks) {
  PracticeSiteOptions options;
  options.liveAuctions = 3;
  StartWith(options);
  ASSERT_TRUE(Get("/"));
  int links = 0;
  for (std::size_t at = 0; (at = page_.find("/ws/ViewItem?ViewItem&amp;item=", at)) != std::string::npos; ++at) {
    ++links;
  }
  EXPECT_EQ(links, 3);
}

// With the pre-sign-in required, a sign-in works only after it; the cookie
// it sets is kept by the client's one cookie store.
TEST_F(PracticeSiteTest, SignInAfterPreSignIn) {
  PracticeSiteOptions options;
  options.requirePreSignIn = true;
  StartWith(options);
  ASSERT_TRUE(Post("/ws/SignIn", "userid=joe&pass=pw"));
  EXPECT_FALSE(Holds("Welcome back, "));
  ASSERT_TRUE(Post("/ws/SignIn", ""));
  ASSERT_TRUE(Post("/ws/SignIn", "userid=joe&pass=pw"));
  EXPECT_TRUE(Holds("Welcome back, joe"));
}

TEST_F(PracticeSiteTest, MaintenanceAndVersionFiles) {
  PracticeSiteOptions options;
  options.stableVersion = "1.2.3.4";
  options.betaVersion = "1.3.0.1";
  StartWith(options);
  const std::uint32_t item = site_->AddAuction("Camera", 100);
  site_->SetMaintenance(true);
  ASSERT_TRUE(Get("/ws/ViewItem?ViewItem&item=" + std::to_string(item)));
  EXPECT_TRUE(Holds("scheduled maintenance"));
  site_->SetMaintenance(false);
  ASSERT_TRUE(Get("/ws/ViewItem?ViewItem&item=" + std::to_string(item)));
  EXPECT_TRUE(Holds("Item number: " + std::to_string(item)));
  ASSERT_TRUE(Get("/versionstable.txt"));
  EXPECT_EQ(page_, "1.2.3.4\n");
  ASSERT_TRUE(Get("/versionbeta.txt"));
  EXPECT_EQ(page_, "1.3.0.1\n");
}

// Over an emulated round trip, an exchange on a new connection takes two
// trips and reaches the site after one and a half; on a kept-alive
// connection one trip, arriving after half. The log stamps the arrival.
TEST_F(PracticeSiteTest, EmulatedRoundTrips) {
  constexpr long long kRtt = 300;
  PracticeSiteOptions options;
  options.liveAuctions = 0;
  options.rttMs = static_cast<int>(kRtt);
  options.logPath = folder_.PathOf("site.log");
  StartWith(options);
  struct Case {
    bool keepAlive;
    long long secondTrips2;  // the second exchange's trips, doubled
  };
  for (const Case c : {Case{true, 2}, Case{false, 4}}) {
    SCOPED_TRACE(c.keepAlive ? "kept alive" : "closed after each reply");
    httplib::Client browser("127.0.0.1", site_->Port());
    browser.set_keep_alive(c.keepAlive);
    for (const long long trips2 : {4LL, c.secondTrips2}) {
      const long long sent = NowMs();
      const auto reply = browser.Get("/versionstable.txt");
      const long long took = NowMs() - sent, arrived = LastArrivalMs() - sent;
      ASSERT_TRUE(reply);
      EXPECT_TRUE(reply->has_header("Date"));
      EXPECT_GE(took, kRtt * trips2 / 2 - 20);
      EXPECT_LT(took, kRtt * trips2 / 2 + 250);
      EXPECT_GE(arrived, kRtt * (trips2 - 1) / 2 - 20);
      EXPECT_LT(arrived, kRtt * (trips2 - 1) / 2 + 200);
    }
  }
}

// A stalled bid setup or commit never answers, holds no other item's
// exchange, and a stalled commit takes no bid.
TEST_F(PracticeSiteTest, StalledBidSetupAndCommit) {
  PracticeSiteOptions options;
  options.liveAuctions = 0;
  StartWith(options);
  httplib::Client impatient("127.0.0.1", site_->Port());
  impatient.set_read_timeout(std::chrono::milliseconds(700));
  const auto form = [](std::uint32_t item) {
    return "item=" + std::to_string(item) + "&maxbid=5.00&userid=joe";
  };
  const auto post = [&](const char* path, const std::string& body) {
    return static_cast<bool>(impatient.Post(path, body, "application/x-www-form-urlencoded"));
  };
  for (const std::string kind : {"stallsetup", "stallcommit"}) {
    SCOPED_TRACE(kind);
    const std::uint32_t stalled = site_->AddAuction("Teapot", 600);
    const std::uint32_t sound = site_->AddAuction("Camera", 600);
    ASSERT_TRUE(site_->SetFault(stalled, kind));
    const bool setupStalls = kind == "stallsetup";
    EXPECT_EQ(post("/ws/MakeBid", form(stalled)), !setupStalls);
    if (!setupStalls) {
      ASSERT_TRUE(Post("/ws/MakeBid", form(stalled)));
      EXPECT_FALSE(post("/ws/AcceptBid", form(stalled) + "&pass=pw&key=" + Key()));
      EXPECT_EQ(site_->HighBidder(stalled), "");
    }
    ASSERT_TRUE(Post("/ws/MakeBid", form(sound)));
    EXPECT_TRUE(Post("/ws/AcceptBid", form(sound) + "&pass=pw&key=" + Key()));
    EXPECT_TRUE(Holds("Bid confirmed"));
    EXPECT_EQ(site_->HighBidder(sound), "joe");
  }
}

// The TLS listener serves the same site with the practice CA's
// certificate, links to itself over https, and pays one more round trip
// (the TLS handshake) on a new connection.
TEST_F(PracticeSiteTest, TlsListener) {
  constexpr long long kRtt = 200;
  PracticeSiteOptions options;
  options.liveAuctions = 1;
  options.rttMs = static_cast<int>(kRtt);
  options.tlsPort = 0;
  options.tlsCertificate = QUORREL_PRACTICE_TLS "/site.pem";
  options.tlsKey = QUORREL_PRACTICE_TLS "/site.key";
  options.logPath = folder_.PathOf("site.log");
  StartWith(options);
  httplib::SSLClient browser("127.0.0.1", site_->TlsPort());
  browser.set_ca_cert_path(QUORREL_PRACTICE_TLS "/ca.pem");
  browser.enable_server_certificate_verification(true);
  browser.set_keep_alive(true);
  for (const long long trips2 : {6LL, 2LL}) {
    const long long sent = NowMs();
    const auto reply = browser.Get("/");
    const long long arrived = LastArrivalMs() - sent;
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->body.find("<a href=\"https://" + site_->TlsHost() + "/ws/ViewItem"), std::string::npos);
    EXPECT_GE(arrived, kRtt * (trips2 - 1) / 2 - 20);
    EXPECT_LT(arrived, kRtt * (trips2 - 1) / 2 + 200);
  }
  browser.stop();

  PracticeSiteOptions unusable = options;
  unusable.tlsKey = QUORREL_PRACTICE_TLS "/missing.key";
  EXPECT_FALSE(PracticeSite(unusable).Start());
}

// A second site cannot take a port the first one listens on (it would
// share it silently and serve the first one's clients).
TEST_F(PracticeSiteTest, RefusesAPortInUse) {
  PracticeSiteOptions options;
  options.liveAuctions = 0;
  StartWith(options);
  PracticeSiteOptions same = options;
  same.port = site_->Port();
  EXPECT_FALSE(PracticeSite(same).Start());
  ASSERT_TRUE(Get("/versionstable.txt")) << "the first site still serves";
}

// As nginx's keepalive_disable msie6: after a POST from MSIE 6 or older
// the site says "Connection: close" and closes; newer agents, and GETs from
// any, keep the connection. A kept connection idle longer than the
// idle-close time is closed by the site.
TEST_F(PracticeSiteTest, ClosesConnectionsAsRealServersDo) {
  PracticeSiteOptions options;
  options.liveAuctions = 0;
  options.keepAliveDisableMsie6 = true;
  options.idleCloseSeconds = 1;
  StartWith(options);
  struct Case {
    const char* agent;
    bool post;
    bool closes;
  };
  for (const Case c : {Case{"Mozilla/4.0 (compatible; MSIE 5.0; Win32)", true, true},
                       Case{"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", true, true},
                       Case{"Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)", true, false},
                       Case{"Mozilla/5.0 (X11; Linux x86_64)", true, false},
                       Case{"Mozilla/4.0 (compatible; MSIE 5.0; Win32)", false, false}}) {
    SCOPED_TRACE(std::string(c.agent) + (c.post ? " POST" : " GET"));
    httplib::Client browser("127.0.0.1", site_->Port());
    browser.set_keep_alive(true);
    const httplib::Headers agent{{"User-Agent", c.agent}};
    const int before = site_->Connections();
    const auto first = c.post ? browser.Post("/ws/SignIn", agent, "userid=joe&pass=pw",
                                             "application/x-www-form-urlencoded")
                               : browser.Get("/versionstable.txt", agent);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->get_header_value("Connection") == "close", c.closes);
    ASSERT_TRUE(browser.Get("/versionstable.txt", agent));
    EXPECT_EQ(site_->Connections() - before, c.closes ? 2 : 1);
  }
  httplib::Client idle("127.0.0.1", site_->Port());
  idle.set_keep_alive(true);
  const int before = site_->Connections();
  ASSERT_TRUE(idle.Get("/versionstable.txt"));
  ASSERT_TRUE(idle.Get("/versionstable.txt"));
  EXPECT_EQ(site_->Connections() - before, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_TRUE(idle.Get("/versionstable.txt"));
  EXPECT_EQ(site_->Connections() - before, 2) << "the idle connection was closed";
}

// The program's own client meets the same: with the old default agent
// every POST goes on a new connection, with a profile's newer one the
// connection is kept.
TEST_F(PracticeSiteTest, ProgramsAgentDecidesWhetherPostsKeepTheConnection) {
  PracticeSiteOptions options;
  options.liveAuctions = 0;
  options.keepAliveDisableMsie6 = true;
  StartWith(options);
  for (const std::string& agent : {std::string(), std::string("Mozilla/5.0 (X11; Linux x86_64)")}) {
    SCOPED_TRACE(agent.empty() ? HttpClient::kUserAgent : agent);
    ExchangeOptions exchange;
    exchange.userAgent = agent;
    exchange.lane = agent.empty() ? "old" : "new";
    ExchangeTiming timing;
    exchange.timing = &timing;
    std::vector<bool> fresh;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(client_.Exchange("POST", site_->Host(), "/ws/SignIn", "userid=joe&pass=pw", page_, date_, exchange));
      fresh.push_back(timing.newConnection);
    }
    EXPECT_EQ(fresh, std::vector<bool>({true, agent.empty(), agent.empty()}));
  }
}

// What a loaded two-core machine under the sanitizers may add to an
// exchange: the upper bounds catch a delay run away, not a late scheduler.
constexpr long long kLoadSlack = 1000;

// The round trip changes while the site runs (only to sound values), the
// bid setup is answered late when asked to be, and with jitter the
// exchanges differ, each half by no more than the jitter.
TEST_F(PracticeSiteTest, RoundTripJitterAndSlowSetup) {
  PracticeSiteOptions options;
  options.liveAuctions = 0;
  options.slowSetupMs = 600;
  StartWith(options);
  httplib::Client browser("127.0.0.1", site_->Port());
  browser.set_keep_alive(true);
  const auto took = [&](const std::function<bool()>& exchange) {
    const long long sent = NowMs();
    EXPECT_TRUE(exchange());
    return NowMs() - sent;
  };
  const auto get = [&] { return static_cast<bool>(browser.Get("/versionstable.txt")); };
  EXPECT_LT(took(get), kLoadSlack);
  for (const char* bad : {"", "abc", "-5", "300ms", "99999999"}) {
    const auto refused = browser.Get(std::string("/control/rtt?ms=") + bad);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << bad;
  }
  ASSERT_TRUE(browser.Get("/control/rtt?ms=300"));
  const long long slower = took(get);
  EXPECT_GE(slower, 280);
  EXPECT_LT(slower, 300 + kLoadSlack);
  site_->SetRoundTrip(0);
  const std::uint32_t item = site_->AddAuction("Teapot", 600);
  const long long setup = took([&] {
    return static_cast<bool>(browser.Post("/ws/MakeBid", "item=" + std::to_string(item) + "&maxbid=5.00&userid=joe",
                                          "application/x-www-form-urlencoded"));
  });
  EXPECT_GE(setup, 580);
  EXPECT_LT(setup, 600 + kLoadSlack);

  PracticeSiteOptions jittery;
  jittery.liveAuctions = 0;
  jittery.jitterMs = 100;
  StartWith(jittery);
  httplib::Client other("127.0.0.1", site_->Port());
  other.set_keep_alive(true);
  long long least = 1'000'000, most = 0;
  for (int i = 0; i < 12; ++i) {
    const long long t = took([&] { return static_cast<bool>(other.Get("/versionstable.txt")); });
    least = std::min(least, t);
    most = std::max(most, t);
  }
  EXPECT_GE(most - least, 20) << "the exchanges differ";
  EXPECT_LT(most, 2 * 100 + kLoadSlack) << "each half at most the jitter longer";
}

}  // namespace

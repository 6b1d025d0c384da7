// quorrel-engine as a process of its own, with no display and no session
// bus, against the practice site, driven by quorrel-cli and by raw
// connections to its socket.
#include "service/EngineConnection.h"
#include "service/EngineProcess.h"
#include "service/EngineServer.h"
#include "service/SocketPlace.h"
#include "site/AccountFile.h"
#include "support/PracticeSiteFixture.h"
#include "support/PrivateBus.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {

using namespace engine_process;
using nlohmann::json;

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class EngineServiceTest : public PracticeSiteFixture {
 protected:
  void SetUp() override {
    PracticeSiteFixture::SetUp();
    PrepareFolder(folder_);
    ASSERT_TRUE(WriteVerifiedAccount(folder_.PathOf("account.cfg"), serversPath_));
  }

  std::string SocketPath() const { return SocketPlace::SocketPath(folder_.Folder()); }

  // `wrapper` goes before the program (env and its settings).
  std::unique_ptr<Process> StartEngine(const std::vector<std::string>& wrapper = {}) {
    auto engine = std::make_unique<Process>(folder_.Folder(), "quorrel-engine", std::vector<std::string>{}, wrapper);
    const bool listening = WaitFor([&] {
      std::string problem;
      EngineConnection probe;
      return probe.OpenLocal(SocketPath(), problem);
    }, 20s);
    EXPECT_TRUE(listening) << engine->Err();
    return engine;
  }

  // `sent` on a socket of its own, then (`endSide`: after ending its side)
  // what the engine sends until it closes the connection (at most 10 s).
  std::string RawExchange(const std::string& sent, bool endSide) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SocketPath().c_str());
    std::string received;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent.size())) {
      ADD_FAILURE() << "can't reach the engine: " << std::strerror(errno);
    } else {
      if (endSide) ::shutdown(fd, SHUT_WR);
      char bytes[4096];
      timeval wait{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      for (ssize_t got; (got = ::recv(fd, bytes, sizeof bytes, 0)) > 0;) received.append(bytes, got);
    }
    ::close(fd);
    return received;
  }

  // A connection greeted, and the message that follows the hello.
  std::unique_ptr<EngineConnection> Attach(json& greeting, std::optional<std::uint64_t> since = {},
                                           const std::string& run = {}) {
    auto connection = std::make_unique<EngineConnection>();
    std::string problem;
    EXPECT_TRUE(connection->OpenLocal(SocketPath(), problem)) << problem;
    EXPECT_TRUE(connection->Hello("test", problem, since, run)) << problem;
    auto message = connection->Receive(10'000, problem);
    EXPECT_TRUE(message) << problem;
    greeting = message.value_or(json::object());
    return connection;
  }
};

// The whole road without a window: a bid added on the command line is
// committed on its margin and won; SIGTERM then ends the engine within a
// second with the list saved, its socket gone.
TEST_F(EngineServiceTest, SnipesBidsAddedFromTheCommandLineAndSavesOnSigterm) {
  auto engine = StartEngine();
  const long long endMs = NowMs() + 25'000;
  const std::uint32_t item = site_->AddAuction("Pocket watch", 25, 5.0, "rival");
  const std::uint32_t later = site_->AddAuction("Brass lamp", 3600, 2.0, "rival");
  const Result added = Cli(folder_, {"add", std::to_string(item), "20", "--margin", "5"});
  ASSERT_EQ(added.code, std::optional<int>(0)) << added.err;
  ASSERT_EQ(Cli(folder_, {"add", std::to_string(later), "7.5", "--group", "lamps", "--group-wins", "2"}).code,
            std::optional<int>(0));
  // Joining the group without a number takes the group's.
  const std::uint32_t another = site_->AddAuction("Tin lamp", 3600, 2.0, "rival");
  ASSERT_EQ(Cli(folder_, {"add", std::to_string(another), "7.5", "--group", "lamps"}).code, std::optional<int>(0));
  // The same auction twice would be bid on twice.
  const Result twice = Cli(folder_, {"add", std::to_string(item), "25"});
  EXPECT_EQ(twice.code, std::optional<int>(1));
  EXPECT_NE(twice.err.find("is already in the list"), std::string::npos) << twice.err;

  const auto rowOf = [&](std::uint32_t wanted) {
    const Result list = Cli(folder_, {"list"});
    std::size_t at = list.out.find(std::to_string(wanted) + '\t');
    return at == std::string::npos ? std::string() : list.out.substr(at, list.out.find('\n', at) - at);
  };
  EXPECT_TRUE(WaitFor([&] { return rowOf(item).find("\tWon\t") != std::string::npos; }, 60s)) << rowOf(item);
  const auto commits = Logged("/ws/AcceptBid");
  ASSERT_EQ(commits.size(), 1u);
  const double before = (endMs - LocalMs(commits[0])) / 1000.0;
  EXPECT_GE(before, 3.0) << "commit " << before << " s before the end";
  EXPECT_LE(before, 6.0) << "commit " << before << " s before the end";
  EXPECT_EQ(site_->HighBidder(item), "sniper");
  // The practice site runs on this computer's clock: the estimate says so.
  const Result status = Cli(folder_, {"status"});
  EXPECT_NE(status.out.find("clients\t1\n"), std::string::npos) << status.out;
  const std::size_t clock = status.out.find("site clock\t" + site_->Host() + ": ");
  ASSERT_NE(clock, std::string::npos) << status.out;
  const double ahead = std::stod(status.out.substr(clock + 13 + site_->Host().size()));
  EXPECT_LT(std::abs(ahead), 1.5) << status.out;

  const auto asked = std::chrono::steady_clock::now();
  engine->Signal(SIGTERM);
  EXPECT_EQ(engine->WaitForExit(1s), std::optional<int>(0)) << engine->Err();
  EXPECT_LE(std::chrono::steady_clock::now() - asked, 1s);
  const std::string saved = TempFolder::Read(folder_.PathOf("bids.xml"));
  EXPECT_NE(saved.find("<item>" + std::to_string(item) + "</item>"), std::string::npos) << saved;
  for (const std::uint32_t lamp : {later, another}) {
    EXPECT_NE(saved.find("<bid group=\"lamps\" groupwins=\"2\">\r\n<item>" + std::to_string(lamp) + "</item>"),
              std::string::npos)
        << saved;
  }
  EXPECT_NE(TempFolder::Read(folder_.PathOf("logs/history.log")).find("\tPlaced\t"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(SocketPath()));
}

// A site's texts reach a terminal through quorrel-cli: none of their
// control bytes may, or a page could clear the screen, retitle the window
// or fake lines. Here a bidder's name, which the Note of a lost bid holds.
TEST_F(EngineServiceTest, TheCommandLinePrintsNoControlByteOfTheSite) {
  auto engine = StartEngine();
  const std::uint32_t item = site_->AddAuction("Lamp", 12, 2.0, "rival\x1b[2J\x1b]0;pwned\x07");
  ASSERT_TRUE(site_->SetFault(item, "strongrival"));
  ASSERT_EQ(Cli(folder_, {"add", std::to_string(item), "7.5", "--margin", "4"}).code, std::optional<int>(0));
  Result list;
  ASSERT_TRUE(WaitFor([&] {
    list = Cli(folder_, {"list"});
    return list.out.find("Lost: outbid by rival") != std::string::npos;
  }, 40s)) << list.out;
  EXPECT_NE(list.out.find("Lost: outbid by rival [2J ]0;pwned  at "), std::string::npos) << list.out;
  for (const char c : list.out) {
    EXPECT_TRUE(c == '\t' || c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f))
        << "byte " << static_cast<int>(c) << " in " << list.out;
  }
  engine->Signal(SIGTERM);
  EXPECT_EQ(engine->WaitForExit(5s), std::optional<int>(0)) << engine->Err();
}

// With logind (mocked, no real sleep) and no window: the engine holds the
// delay lock while a bid is due, logs the bid a coming sleep misses, lets
// the sleep go on, places nothing meanwhile, and after the wake the bid
// whose moment passed ends missed because the computer was asleep.
TEST_F(EngineServiceTest, ASleepIsLoggedLetGoAndWhatItMissedSettledOnWaking) {
  PrivateBus system;
  ASSERT_TRUE(system.Mock("logind", "org.freedesktop.login1", true, folder_.PathOf("logind.log")));
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", system.Address().c_str(), 1);
  const auto inhibitors = [&] {
    return system.Call("org.freedesktop.login1", "/org/freedesktop/login1",
                       "org.freedesktop.login1.Manager.ListInhibitors");
  };
  const auto prepareForSleep = [&](bool sleeping) {
    return system.Emit("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                       "PrepareForSleep", "b", sleeping ? "[<true>]" : "[<false>]");
  };
  const auto history = [&] { return TempFolder::Read(folder_.PathOf("logs/history.log")); };
  auto engine = StartEngine();
  const std::uint32_t item = site_->AddAuction("Pocket watch", 16, 5.0, "rival");
  ASSERT_EQ(Cli(folder_, {"add", std::to_string(item), "20", "--margin", "4"}).code, std::optional<int>(0));
  ASSERT_TRUE(WaitFor([&] { return inhibitors().find("('sleep', 'Quorrel', 'Bid on item ") != std::string::npos; }, 10s))
      << inhibitors() << engine->Err();

  ASSERT_TRUE(prepareForSleep(true));
  EXPECT_TRUE(WaitFor([&] {
    return history().find("\t" + std::to_string(item) + "\tSleeping\tSleeping now misses the bid at ") !=
           std::string::npos;
  }, 5s)) << history();
  EXPECT_TRUE(WaitFor([&] { return inhibitors().find("'delay'") == std::string::npos; }, 5s)) << inhibitors();

  std::this_thread::sleep_for(std::chrono::seconds(site_->EndTime(item) - site_->SiteNow() + 1));
  ASSERT_TRUE(prepareForSleep(false));
  EXPECT_TRUE(WaitFor([&] {
    return history().find("\t" + std::to_string(item) + "\tEnded\tMissed: the computer was asleep at the moment") !=
           std::string::npos;
  }, 5s)) << history();
  EXPECT_TRUE(Logged("/ws/AcceptBid").empty());
  engine->Signal(SIGTERM);
  EXPECT_EQ(engine->WaitForExit(2s), std::optional<int>(0)) << engine->Err();
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// What the engine will not take ends that connection with a clear reason,
// and nothing else: the next client is served.
TEST_F(EngineServiceTest, RefusesWhatIsNotItsProtocolAndGoesOn) {
  auto engine = StartEngine();
  struct Case {
    const char* what;
    std::string sent;
    const char* reason;
  };
  const Case cases[] = {
      {"a client of another protocol version", R"({"type":"hello","protocol":99})" "\n", "protocol version 99"},
      {"a line that is not JSON", "hello\n", "JSON"},
      {"a line past the limit", std::string(Protocol::kMaxLine + 1024, 'x'), "longer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string received = RawExchange(c.sent, false);
    EXPECT_NE(received.find(R"("protocol":1)"), std::string::npos) << "the engine says its version first";
    EXPECT_NE(received.find(R"("type":"refused")"), std::string::npos) << received;
    EXPECT_NE(received.find(c.reason), std::string::npos) << received;
  }
  const Result status = Cli(folder_, {"status"});
  EXPECT_EQ(status.code, std::optional<int>(0)) << status.err;
}

// A field of another kind than the protocol's refuses that message alone,
// with its tag, and changes nothing; before, the first such line ended the
// engine and every bid it held.
TEST_F(EngineServiceTest, AFieldOfTheWrongKindRefusesThatMessageAlone) {
  auto engine = StartEngine();
  const std::uint32_t item = site_->AddAuction("Pocket watch", 3600, 5.0, "rival");
  ASSERT_EQ(Cli(folder_, {"add", std::to_string(item), "20"}).code, std::optional<int>(0));
  const std::string hello = R"({"type":"hello","protocol":1})" "\n";
  struct Case {
    const char* what;
    std::string sent;
    const char* answer;
  };
  const Case cases[] = {
      {"a number for the command", hello + R"({"type":"command","command":5,"tag":7})", R"("tag":7)"},
      {"a number for the type", hello + R"({"type":1,"command":"stop"})", "wrong kind"},
      {"a text for the bid's id", hello + R"({"type":"command","command":"delete","bidId":"1"})", "wrong kind"},
      {"a number for the group", hello + R"({"type":"command","command":"edit","item":)" + std::to_string(item) +
                                     R"(,"maxBid":3,"group":4})", "wrong kind"},
      {"a list for the user id", hello + R"({"type":"command","command":"account","userId":[1],"password":"p"})",
       "wrong kind"},
      {"a text for the sort's column", hello + R"({"type":"command","command":"sort","column":"2"})", "wrong kind"},
      {"a number for the run in the hello", R"({"type":"hello","protocol":1,"since":1,"run":5})", "refused"},
      {"a number for the hello's type", R"({"type":5,"protocol":1})", "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string received = RawExchange(c.sent + "\n", true);
    EXPECT_NE(received.find(c.answer), std::string::npos) << received;
    ASSERT_FALSE(engine->WaitForExit(0ms)) << engine->Err();
  }
  const Result list = Cli(folder_, {"list"});
  EXPECT_EQ(list.code, std::optional<int>(0)) << list.err;
  const std::size_t row = list.out.find(std::to_string(item) + '\t');
  ASSERT_NE(row, std::string::npos) << list.out;
  EXPECT_NE(list.out.substr(row, list.out.find('\n', row) - row).find("\t20.00\t"), std::string::npos) << list.out;
}

// A change from the command line that the bid list cannot be saved with
// is told (exit 1 and the engine's words), as is the list saved again;
// before, every such add ended with 0 and said nothing. A folder in the
// way of the file's temporary copy makes the save fail, even for root.
TEST_F(EngineServiceTest, AChangeThatCannotBeSavedIsToldOnTheCommandLine) {
  std::filesystem::create_directories(folder_.PathOf("bids.xml.new"));
  auto engine = StartEngine();
  const std::uint32_t first = site_->AddAuction("Pocket watch", 3600, 5.0, "rival");
  const std::uint32_t second = site_->AddAuction("Brass lamp", 3600, 5.0, "rival");
  const std::uint32_t third = site_->AddAuction("Tin lamp", 3600, 5.0, "rival");
  (void)Cli(folder_, {"add", std::to_string(first), "20"});
  EXPECT_TRUE(WaitFor([&] { return Cli(folder_, {"status"}).out.find("saveFailure\tCan't save the bid list") !=
                                   std::string::npos; }, 20s))
      << Cli(folder_, {"status"}).out;
  const Result unsaved = Cli(folder_, {"add", std::to_string(second), "20"});
  EXPECT_EQ(unsaved.code, std::optional<int>(1)) << unsaved.err;
  EXPECT_NE(unsaved.err.find("Can't save the bid list"), std::string::npos) << unsaved.err;
  EXPECT_NE(unsaved.err.find("Your last changes are not on disk."), std::string::npos) << unsaved.err;

  std::filesystem::remove(folder_.PathOf("bids.xml.new"));
  const Result saved = Cli(folder_, {"add", std::to_string(third), "20"});
  EXPECT_EQ(saved.code, std::optional<int>(0)) << saved.err;
  EXPECT_NE(TempFolder::Read(folder_.PathOf("bids.xml")).find(std::to_string(second)), std::string::npos);
}

// A client that sends its hello and a command and ends its side at once,
// as a script through socat does, still has the command carried out and
// its reply sent.
TEST_F(EngineServiceTest, ACommandSentJustBeforeTheClientLeavesIsCarriedOut) {
  auto engine = StartEngine();
  const std::uint32_t item = site_->AddAuction("Pocket watch", 3600, 5.0, "rival");
  const std::string received =
      RawExchange(Protocol::Line(Protocol::ClientHello("script", {})) +
                      Protocol::Line({{"type", "command"}, {"command", "add"}, {"item", item}, {"maxBid", 20}}),
                  true);
  EXPECT_NE(received.find(R"("type":"reply")"), std::string::npos) << received;
  EXPECT_TRUE(WaitFor([&] { return Cli(folder_, {"list"}).out.find(std::to_string(item) + '\t') != std::string::npos; }, 10s));
}

// Only its user reaches the engine: the folder and the socket are private,
// and a process of another user that gets through anyway (here nobody,
// given the right to override file permissions) is refused by its
// credentials, with a message that says so.
TEST_F(EngineServiceTest, RefusesAClientOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as nobody";
  auto engine = StartEngine();
  struct stat folder {}, socket {};
  ASSERT_EQ(::stat(SocketPlace::Folder().c_str(), &folder), 0);
  ASSERT_EQ(::stat(SocketPath().c_str(), &socket), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(socket.st_mode & 0777, 0600u);

  const Result nobody = Cli(folder_, {"status"},
                            {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                             "--inh-caps=+dac_override", "--ambient-caps=+dac_override"});
  EXPECT_EQ(nobody.code, std::optional<int>(4)) << nobody.out << nobody.err;
  EXPECT_NE(nobody.err.find("may not attach"), std::string::npos) << nobody.err;
  EXPECT_NE(nobody.err.find("nobody"), std::string::npos) << nobody.err;
  EXPECT_EQ(nobody.out, "");
}

// A client that asks and never reads what it is sent is dropped once its
// output passes the limit; the others are served meanwhile.
TEST_F(EngineServiceTest, DropsAClientThatDoesNotRead) {
  // A history of a megabyte: each reply to "history" holds it all.
  std::string history;
  while (history.size() < 1024 * 1024) {
    history += "2026-12-13 10:00:00.000\t-\t4242\tRead\tcurrent bid 5.00 USD, high bidder rival, 3600 s left\n";
  }
  std::filesystem::create_directories(folder_.PathOf("logs"));
  folder_.Write("logs/history.log", history);
  auto engine = StartEngine();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SocketPath().c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string asked = R"({"type":"hello","protocol":1})" "\n";
  for (int i = 0; i < 14; ++i) asked += R"({"type":"command","command":"history"})" "\n";
  ASSERT_EQ(::send(fd, asked.data(), asked.size(), MSG_NOSIGNAL), static_cast<ssize_t>(asked.size()));

  EXPECT_TRUE(WaitFor([&] { return Cli(folder_, {"status"}).out.find("clients\t1\n") != std::string::npos; }, 30s))
      << Cli(folder_, {"status"}).out;
  // What it finally reads ends before all it asked for.
  std::size_t received = 0;
  char bytes[64 * 1024];
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  for (ssize_t got; (got = ::recv(fd, bytes, sizeof bytes, 0)) > 0;) received += static_cast<std::size_t>(got);
  ::close(fd);
  EXPECT_LT(received, EngineServer::kMaxPending + 4 * 1024 * 1024);
}

// Hundreds of connections that never say hello, against an engine with
// few descriptors: those past the limit are refused with the reason, the
// silent ones go after the hello's wait, and the bid due meanwhile is
// won. Before, they took every descriptor: the commit could not be sent,
// and the engine spun on the connections it could not take.
TEST_F(EngineServiceTest, AFloodOfConnectionsHoldsNeitherTheBidsNorTheEngine) {
  auto engine = StartEngine({"prlimit", "--nofile=128"});
  const std::uint32_t item = site_->AddAuction("Pocket watch", 20, 5.0, "rival");
  ASSERT_EQ(Cli(folder_, {"add", std::to_string(item), "20", "--margin", "5"}).code, std::optional<int>(0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SocketPath().c_str());
  std::vector<int> flood;
  for (int i = 0; i < 300; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      (void)::send(fd, "{\"type\":\"hel", 12, MSG_NOSIGNAL);
    }
    flood.push_back(fd);
  }
  const Result refused = Cli(folder_, {"status"});
  EXPECT_EQ(refused.code, std::optional<int>(4)) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("connections already"), std::string::npos) << refused.err;

  const auto row = [&] {
    const Result list = Cli(folder_, {"list"});
    const std::size_t at = list.out.find(std::to_string(item) + '\t');
    return at == std::string::npos ? std::string() : list.out.substr(at, list.out.find('\n', at) - at);
  };
  EXPECT_TRUE(WaitFor([&] { return row().find("\tWon\t") != std::string::npos; }, 60s)) << row() << engine->Err();
  for (const int fd : flood) ::close(fd);
  EXPECT_EQ(Cli(folder_, {"status"}).code, std::optional<int>(0));
}

// A client that comes back with the last event it saw gets exactly the
// events after it; one whose events belong to an engine that has since
// restarted is told it missed them and gets the whole state.
TEST_F(EngineServiceTest, ReattachingCatchesUpOrIsToldOfTheGap) {
  auto engine = StartEngine();
  json greeting;
  auto first = Attach(greeting);
  ASSERT_EQ(greeting.value("type", ""), "state");
  const std::uint64_t seen = greeting["last"];
  const std::string run = greeting["run"];
  first.reset();

  const std::uint32_t item = site_->AddAuction("Pocket watch", 3600, 5.0, "rival");
  ASSERT_EQ(Cli(folder_, {"add", std::to_string(item), "20"}).code, std::optional<int>(0));

  auto again = Attach(greeting, seen, run);
  ASSERT_EQ(greeting.value("type", ""), "catch-up") << greeting.dump();
  EXPECT_EQ(greeting["since"], seen);
  std::uint64_t expected = seen + 1;
  bool added = false;
  std::string problem;
  while (!added) {
    auto event = again->Receive(10'000, problem);
    ASSERT_TRUE(event) << problem;
    ASSERT_EQ(event->value("type", ""), "event");
    EXPECT_EQ((*event)["id"], expected++) << "event ids go one by one";
    added = event->value("event", "") == "bid" && (*event)["bid"]["item"] == item;
  }
  again.reset();

  engine->Signal(SIGTERM);
  ASSERT_TRUE(engine->WaitForExit(10s));
  engine = StartEngine();
  auto after = Attach(greeting, expected - 1, run);
  ASSERT_EQ(greeting.value("type", ""), "gap") << greeting.dump();
  EXPECT_NE(greeting.value("why", "").find("restarted"), std::string::npos);
  std::string problem2;
  const auto state = after->Receive(10'000, problem2);
  ASSERT_TRUE(state) << problem2;
  ASSERT_EQ(state->value("type", ""), "state");
  ASSERT_EQ((*state)["bids"].size(), 1u);
  EXPECT_EQ((*state)["bids"][0]["item"], item);
}

// The next event of `kind`, after whatever comes before it.
json NextEvent(EngineConnection& connection, const std::string& kind) {
  std::string problem;
  for (;;) {
    auto message = connection.Receive(30'000, problem);
    if (!message) {
      ADD_FAILURE() << "no " << kind << " event: " << problem;
      return json::object();
    }
    if (message->value("type", "") == "event" && message->value("event", "") == kind) return *message;
  }
}

// Of several clients, the first to claim a box or report shows it and the
// others are told it is taken; one that came while nobody was attached is
// offered to the next client, until one claims it.
TEST_F(EngineServiceTest, ABoxOrReportIsShownByTheClientThatClaimsItFirst) {
  auto engine = StartEngine();
  json greeting;
  auto first = Attach(greeting);
  auto second = Attach(greeting);
  EXPECT_TRUE(greeting["pending"].empty()) << greeting.dump();
  const std::uint32_t broken = site_->AddAuction("Broken page", 600);
  site_->SetFault(broken, "nomatch");
  ASSERT_EQ(Cli(folder_, {"add", std::to_string(broken), "20"}).code, std::optional<int>(0));
  const json toFirst = NextEvent(*first, "report");
  const json toSecond = NextEvent(*second, "report");
  ASSERT_TRUE(toFirst.contains("claim")) << toFirst.dump();
  ASSERT_EQ(toFirst["claim"], toSecond["claim"]);
  std::string problem;
  const auto granted = second->Call({{"command", "claim"}, {"claim", toSecond["claim"]}}, problem);
  ASSERT_TRUE(granted) << problem;
  EXPECT_TRUE(granted->value("ok", false)) << granted->dump();
  // Told it is taken before its own claim is answered.
  json told;
  const auto refused = first->Call({{"command", "claim"}, {"claim", toFirst["claim"]}}, problem, [&](const json& event) {
    if (event.value("event", "") == "claimed") told = event;
  });
  ASSERT_TRUE(refused) << problem;
  EXPECT_FALSE(refused->value("ok", true)) << refused->dump();
  EXPECT_EQ(told.value("claim", json()), toFirst["claim"]);
  first.reset();
  second.reset();

  // A box that comes with nobody attached: its client asked and left.
  {
    EngineConnection asking;
    ASSERT_TRUE(asking.OpenLocal(SocketPath(), problem) && asking.Hello("test", problem)) << problem;
    ASSERT_TRUE(asking.Call({{"type", "command"}, {"command", "verify"}}, problem)) << problem;
  }
  json pending;
  ASSERT_TRUE(WaitFor([&] {
    Attach(greeting);
    if (greeting["pending"].empty()) return false;
    pending = greeting["pending"];
    return true;
  }, 30s)) << greeting.dump();
  ASSERT_EQ(pending.size(), 1u) << pending.dump();
  EXPECT_EQ(pending[0].value("event", ""), "notice");
  EXPECT_EQ(pending[0]["text"].get<std::string>().rfind("Account: ", 0), 0u) << pending.dump();
  auto next = Attach(greeting);
  const auto taken = next->Call({{"command", "claim"}, {"claim", pending[0]["claim"]}}, problem);
  ASSERT_TRUE(taken) << problem;
  EXPECT_TRUE(taken->value("ok", false)) << taken->dump();
  Attach(greeting);
  EXPECT_TRUE(greeting["pending"].empty()) << greeting.dump();
}

// With no window attached, the engine sends the desktop notifications
// itself, as the window words them, to the session bus it has: a client
// that shows none (quorrel-cli watch) does not count. While a client that
// says it shows them is attached, the engine sends none.
TEST_F(EngineServiceTest, NotifiesTheDesktopWhileNoClientShowsNotifications) {
  PrivateBus session(false);
  const std::string log = folder_.PathOf("notifications.log");
  ASSERT_TRUE(session.Mock("notification_daemon", "org.freedesktop.Notifications", false, log));
  auto engine = StartEngine({"env", "DBUS_SESSION_BUS_ADDRESS=" + session.Address()});
  json greeting;
  auto watcher = Attach(greeting);
  const auto wonBy = [&](std::uint32_t item, EngineConnection& connection) {
    std::string problem;
    for (;;) {
      auto message = connection.Receive(60'000, problem);
      if (!message) return false;
      if (message->value("event", "") == "step" && (*message)["step"]["item"] == item &&
          (*message)["step"]["step"] == "Won") {
        return true;
      }
    }
  };

  const std::uint32_t alone = site_->AddAuction("Pocket watch", 12, 5.0, "rival");
  ASSERT_EQ(Cli(folder_, {"add", std::to_string(alone), "20", "--margin", "4"}).code, std::optional<int>(0));
  const std::string won = "\"Auction won\" \"Pocket watch (item " + std::to_string(alone) + ") is yours at US $";
  ASSERT_TRUE(WaitFor([&] { return TempFolder::Read(log).find(won) != std::string::npos; }, 60s))
      << TempFolder::Read(log) << engine->Err();
  const std::string sent = TempFolder::Read(log);
  const std::string line = sent.substr(sent.rfind('\n', sent.find(won)) + 1);
  EXPECT_NE(line.find("\"desktop-entry\": \"org.quorrel.Quorrel\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"urgency\""), std::string::npos) << line;
  EXPECT_EQ(line.find("Show bid"), std::string::npos) << "no window to show it in: " << line;

  EngineConnection window;
  window.ShowsNotifications();
  std::string problem;
  ASSERT_TRUE(window.OpenLocal(SocketPath(), problem) && window.Hello("quorrel", problem)) << problem;
  const std::uint32_t attached = site_->AddAuction("Teapot", 12, 5.0, "rival");
  ASSERT_EQ(Cli(folder_, {"add", std::to_string(attached), "20", "--margin", "4"}).code, std::optional<int>(0));
  ASSERT_TRUE(wonBy(attached, window));
  std::this_thread::sleep_for(1s);  // time for a notification, which must not come
  EXPECT_EQ(TempFolder::Read(log).find("Teapot"), std::string::npos) << TempFolder::Read(log);
}

// A password systemd passes in stays out of account.cfg: a verification
// records its flag there, and the file keeps its own password field.
TEST_F(EngineServiceTest, AVerificationLeavesACredentialOutOfTheFile) {
  TempFolder credentials;
  credentials.Write("quorrel-password", "from systemd\n");
  ::setenv("CREDENTIALS_DIRECTORY", credentials.Folder().c_str(), 1);
  auto engine = StartEngine();
  ::unsetenv("CREDENTIALS_DIRECTORY");
  json greeting;
  auto connection = Attach(greeting);
  ASSERT_TRUE(connection->Send({{"type", "command"}, {"tag", 1}, {"command", "verify"}}));
  std::string problem;
  bool told = false;
  while (!told) {
    auto message = connection->Receive(30'000, problem);
    ASSERT_TRUE(message) << problem;
    told = message->value("event", "") == "notice" &&
           (*message)["text"].get<std::string>().rfind("Account: ", 0) == 0;
  }
  engine->Signal(SIGTERM);
  EXPECT_TRUE(engine->WaitForExit(10s));
  const std::string file = TempFolder::Read(folder_.PathOf("account.cfg"));
  EXPECT_EQ(file.find(ScrambleText("from systemd")), std::string::npos);
  Account stored;
  ASSERT_TRUE(LoadAccountFile(folder_.PathOf("account.cfg"), ServerList(serversPath_), stored));
  EXPECT_EQ(stored.Password(), "pw");
}

}  // namespace

// The real program, started as its own process against the practice site,
// in a program folder prepared for each test.
#include "bids/BidList.h"
#include "site/Account.h"
#include "site/AccountFile.h"
#include "site/ServerList.h"
#include "store/BidFile.h"
#include "store/XmlDocument.h"
#include "service/EngineProcess.h"
#include "service/SshServer.h"
#include "support/PracticeSiteFixture.h"
#include "support/PrivateBus.h"
#include "support/ProgramFolder.h"
#include "support/QuietSettings.h"
#include "net/VersionInfo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <optional>
#include <poll.h>
#include <string>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class Program {
 public:
  // `environment`: more variables for the program alone.
  explicit Program(const std::string& folder,
                   const std::vector<std::pair<std::string, std::string>>& environment = {},
                   std::vector<std::string> arguments = {})
      : folder_(folder) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("HOME", folder.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);  // the one-copy lock of this test alone
      ::setenv("XDG_CONFIG_HOME", (folder + ".config").c_str(), 1);
      for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
      std::string exe = folder + "quorrel";
      std::vector<char*> argv{exe.data()};
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit code, when the process ended within `limit`.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
  void Signal(int signal) { ::kill(pid_, signal); }
  // Whether the program handles SIGTERM yet (its caught signals, as the
  // kernel shows them).
  bool CatchesSigterm() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigCgt:", 0) != 0) continue;
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
  }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  bool exited_ = false;
};

// Polls `done` until it holds, at most `limit`.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class ProgramTest : public PracticeSiteFixture {
 protected:
  void SetUp() override {
    PracticeSiteFixture::SetUp();
    std::filesystem::copy_file(QUORREL_PROGRAM, folder_.PathOf("quorrel"));
    std::filesystem::permissions(folder_.PathOf("quorrel"), std::filesystem::perms::owner_all);
    ASSERT_TRUE(WriteVerifiedAccount(folder_.PathOf("account.cfg"), serversPath_));
    WriteQuietSettings(folder_.PathOf("quorrel.xml"));
  }

  void WriteBids(const std::vector<std::tuple<std::uint32_t, float, int>>& bids) {
    ASSERT_TRUE(WriteBidList(folder_.PathOf("bids.xml"), bids));
  }

};

// Sniped on time: the bid goes in between 6 and 9 seconds before the end
// for a margin of 8, and the final read after the end shows the win.
TEST_F(ProgramTest, SnipesAnAuctionAtItsMargin) {
  const auto endMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count() + 30000;
  const std::uint32_t item = site_->AddAuction("Pocket watch", 30, 5.0, "rival");
  WriteBids({{item, 20.0f, 8}});
  Program program(folder_.Folder());
  std::this_thread::sleep_for(38s);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(15s), std::optional<int>(0));

  const auto setup = Logged("/ws/MakeBid");
  const auto commit = Logged("/ws/AcceptBid");
  ASSERT_EQ(setup.size(), 1u);
  ASSERT_EQ(commit.size(), 1u);
  const double before = (endMs - LocalMs(commit[0])) / 1000.0;
  EXPECT_GE(before, 6.0) << "commit " << before << " s before the end";
  EXPECT_LE(before, 9.0) << "commit " << before << " s before the end";
  EXPECT_EQ(site_->HighBidder(item), "sniper");
  const auto reads = Logged("/ws/ViewItem");
  ASSERT_GE(reads.size(), 2u);
  EXPECT_GT(LocalMs(reads.back()), endMs) << "the final read comes after the end";
}

// The same snipe over HTTPS ("USA (secure)", the practice authority named
// by the profile): the forms and cookies go as over HTTP, and every read
// and placement goes over TLS.
TEST_F(ProgramTest, SnipesOverHttps) {
  ASSERT_TRUE(WriteVerifiedAccount(folder_.PathOf("account.cfg"), serversPath_, "USA (secure)"));
  const std::uint32_t item = site_->AddAuction("Pocket watch", 20, 5.0, "rival");
  WriteBids({{item, 20.0f, 5}});
  Program program(folder_.Folder());
  std::this_thread::sleep_for(26s);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(15s), std::optional<int>(0));

  const auto setup = Logged("/ws/MakeBid");
  const auto commit = Logged("/ws/AcceptBid");
  ASSERT_EQ(setup.size(), 1u);
  ASSERT_EQ(commit.size(), 1u);
  EXPECT_EQ(site_->HighBidder(item), "sniper");
  const auto has = [](const std::string& line, const std::string& text) {
    return line.find(text) != std::string::npos;
  };
  for (const std::string& line : {setup[0], commit[0]}) {
    EXPECT_TRUE(has(line, "\"secure\":true")) << line;
    EXPECT_TRUE(has(line, "\"content_type\":\"application/x-www-form-urlencoded\"")) << line;
  }
  EXPECT_TRUE(has(commit[0], "&userid=sniper&pass=pw&key=K")) << commit[0];
  const auto cookieOf = [](const std::string& line) { return line.substr(line.find("\"cookie\":")); };
  EXPECT_EQ(cookieOf(commit[0]).substr(0, 30), cookieOf(setup[0]).substr(0, 30));
  EXPECT_TRUE(Logged("/ws/ViewItem").size() >= 2u);
  for (const std::string& read : Logged("/ws/ViewItem")) EXPECT_TRUE(has(read, "\"secure\":true")) << read;
}

// A bid setup that fails opens an error box, and nobody closes it; a bid
// that falls due meanwhile is still placed on time, and neither is placed
// twice (the failed setup is tried again while there is time, and once more
// at its moment).
TEST_F(ProgramTest, BidDueWhileAnErrorBoxIsOpenIsPlacedOnTime) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  const std::uint32_t failing = site_->AddAuction("Teapot", 20, 5.0, "rival");
  const std::uint32_t later = site_->AddAuction("Camera", 26, 5.0, "rival");
  site_->FailBidSetup(failing);
  WriteBids({{failing, 20.0f, 8}, {later, 20.0f, 8}});
  Program program(folder_.Folder());
  std::this_thread::sleep_for(31s);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(15s), std::optional<int>(0)) << "the open box ends with the program";

  const auto setups = Logged("/ws/MakeBid");
  const auto commits = Logged("/ws/AcceptBid");
  ASSERT_GE(setups.size(), 2u);
  ASSERT_LE(setups.size(), 4u) << "each bid's setup once, the failed one at most three times";
  ASSERT_EQ(commits.size(), 1u) << "the failed one is not committed";
  const double before = (now + 26000 - LocalMs(commits[0])) / 1000.0;
  EXPECT_GE(before, 6.0);
  EXPECT_LE(before, 9.0);
  EXPECT_EQ(site_->HighBidder(later), "sniper");
}

// An error report opens at the start (the first item's page matches
// nothing) and nobody closes it; twenty auctions fall due behind it, some
// in the same second, and each commit reaches the site on its margin (no
// more than 2 s early or 1 s late).
TEST_F(ProgramTest, ReportOpenFromTheStartHoldsNoCommit) {
  const std::uint32_t broken = site_->AddAuction("Broken page", 600);
  site_->SetFault(broken, "nomatch");
  std::vector<std::tuple<std::uint32_t, float, int>> bids{{broken, 20.0f, 10}};
  std::map<std::uint32_t, std::pair<std::int64_t, int>> due;  // item -> end, margin
  const std::int64_t first = site_->SiteNow() + 26;
  for (int i = 0; i < 20; ++i) {
    const std::int64_t end = first + i / 4 * 3;  // four in each second
    const int margin = 3 + i % 7;
    const std::uint32_t item = site_->AddAuction("Lot " + std::to_string(i), end - site_->SiteNow());
    due[item] = {site_->EndTime(item), margin};
    bids.emplace_back(item, 20.0f, margin);
  }
  WriteBids(bids);
  Program program(folder_.Folder());
  std::this_thread::sleep_for(std::chrono::seconds(first + 12 - site_->SiteNow() + 3));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(15s), std::optional<int>(0));

  std::map<std::uint32_t, long long> commits;
  for (const std::string& line : Logged("/ws/AcceptBid")) {
    const std::size_t at = line.find("item=");
    if (at != std::string::npos) commits[std::stoul(line.substr(at + 5))] = LocalMs(line);
  }
  ASSERT_EQ(commits.size(), due.size());
  for (const auto& [item, when] : due) {
    const double late = (commits.at(item) - (when.first - when.second) * 1000) / 1000.0;
    // The deadline the design holds on a loaded machine; precision is the benchmark's.
    EXPECT_GE(late, -2.0) << "item " << item << ": " << late << " s late";
    EXPECT_LE(late, 1.0) << "item " << item << ": " << late << " s late";
  }
}

// The wall clock is set an hour forward or back between the first read and
// the bid's moment (libfaketime moves it for the program alone): the bid
// goes on its margin all the same, neither at once nor never.
class ClockStep : public ProgramTest, public testing::WithParamInterface<const char*> {};

TEST_P(ClockStep, MovesNoBid) {
  const char* const kFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
  if (!std::filesystem::exists(kFaketime)) GTEST_SKIP() << "libfaketime is not installed";
  const std::string step = folder_.Write("clock", "+0");
  const std::uint32_t item = site_->AddAuction("Pocket watch", 26, 5.0, "rival");
  const std::int64_t end = site_->EndTime(item);
  WriteBids({{item, 20.0f, 8}});
  const char* asan = std::getenv("ASAN_OPTIONS");
  Program program(folder_.Folder(),
                  {{"LD_PRELOAD", kFaketime},
                   {"FAKETIME_TIMESTAMP_FILE", step},
                   {"FAKETIME_NO_CACHE", "1"},
                   {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                   // the sanitizer's runtime is no longer the first library
                   {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}});
  ASSERT_TRUE(WaitFor([&] { return !Logged("/ws/ViewItem").empty(); }, 15s));
  std::this_thread::sleep_for(2s);
  folder_.Write("clock", GetParam());
  while (site_->SiteNow() < end + 3) std::this_thread::sleep_for(200ms);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(15s), std::optional<int>(0));

  const auto commits = Logged("/ws/AcceptBid");
  ASSERT_EQ(commits.size(), 1u);
  const double late = (LocalMs(commits[0]) - (end - 8) * 1000) / 1000.0;
  EXPECT_GE(late, -2.0) << late << " s late";
  EXPECT_LE(late, 1.0) << late << " s late";
}

INSTANTIATE_TEST_SUITE_P(Program, ClockStep, testing::Values("+3600", "-3600"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return info.param[0] == '+' ? "forward" : "back";
                         });

// The site misbehaves on most of the list, nobody is at the screen, and
// the faulty items stand first, so their reads come first (a stalled one
// holds the worker until its time-out). The program keeps running, the two
// sound bids are committed inside their window, the bid whose setup reply
// has no key is not committed, and every file of the program is intact.
TEST_F(ProgramTest, SiteFaultsDelayNoOtherBidAndLoseNothing) {
  const auto nowMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
  };
  std::vector<std::tuple<std::uint32_t, float, int>> bids;
  for (const char* kind : {"stall", "reset", "nodate", "error500", "nomatch", "maintenance", "slow"}) {
    const std::uint32_t item = site_->AddAuction(kind, 300, 5.0, "rival");
    ASSERT_TRUE(site_->SetFault(item, kind));
    bids.push_back({item, 20.0f, 8});
  }
  const std::uint32_t noKey = site_->AddAuction("Lamp", 40, 5.0, "rival");
  ASSERT_TRUE(site_->SetFault(noKey, "nokey"));
  bids.push_back({noKey, 20.0f, 8});
  const auto start = nowMs();
  const std::uint32_t first = site_->AddAuction("Clock", 45, 5.0, "rival");
  const std::uint32_t second = site_->AddAuction("Radio", 50, 5.0, "rival");
  bids.push_back({first, 20.0f, 8});
  bids.push_back({second, 25.0f, 12});
  WriteBids(bids);
  const std::string accountBefore = TempFolder::Read(folder_.PathOf("account.cfg"));

  Program program(folder_.Folder());
  std::this_thread::sleep_for(55s);
  EXPECT_EQ(program.WaitForExit(0ms), std::nullopt) << "still running";
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(15s), std::optional<int>(0));

  std::map<std::uint32_t, long long> commits;
  for (const std::string& line : Logged("/ws/AcceptBid")) {
    commits[static_cast<std::uint32_t>(std::stoul(line.substr(line.find("item=") + 5)))] = LocalMs(line);
  }
  for (const auto& [item, endsIn, margin] : {std::tuple{first, 45, 8}, std::tuple{second, 50, 12}}) {
    ASSERT_EQ(commits.count(item), 1u) << item;
    const double late = margin - (start + endsIn * 1000 - commits[item]) / 1000.0;
    EXPECT_GE(late, -2.0) << item << " committed " << -late << " s before its margin";
    EXPECT_LE(late, 1.0) << item << " committed " << late << " s after its margin";
  }
  EXPECT_EQ(commits.count(noKey), 0u);
  EXPECT_EQ(commits.size(), 2u);

  BidList after;
  ASSERT_TRUE(LoadBidFile(folder_.PathOf("bids.xml"), after));
  std::map<std::uint32_t, int> saved;  // in the list's order of the moment, not the file's
  for (std::size_t row = 0; row < after.RowCount(); ++row) saved[after.BidAt(row)->Item()] = after.BidAt(row)->Margin();
  std::map<std::uint32_t, int> written;
  for (const auto& [item, maxBid, margin] : bids) written[item] = margin;
  EXPECT_EQ(saved, written);
  EXPECT_FALSE(std::filesystem::exists(folder_.PathOf("bids.xml.bad")));
  EXPECT_EQ(TempFolder::Read(folder_.PathOf("account.cfg")), accountBefore);
  XmlDocument settings;
  EXPECT_TRUE(settings.Load(folder_.PathOf("quorrel.xml")) && settings.FindElement("quorrel"));
}

// SIGTERM ends the program as the end of the session does: the bid file is
// written again in the program's own layout, and the exit is clean.
TEST_F(ProgramTest, EndSignalSavesTheBidFile) {
  folder_.Write("bids.xml", "<bids><defaults><margin>33</margin></defaults>"
                            "<bid><item>77</item><maxbid>3</maxbid><margin>9</margin></bid></bids>");
  Program program(folder_.Folder());
  std::this_thread::sleep_for(3s);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(15s), std::optional<int>(0));
  EXPECT_EQ(TempFolder::Read(folder_.PathOf("bids.xml")),
            "<bids>\r\n<defaults>\r\n<margin>33</margin>\r\n</defaults>\r\n<bid>\r\n<item>77</item>\r\n"
            "<maxbid>3.00</maxbid>\r\n<margin>9</margin>\r\n</bid>\r\n</bids>\r\n");
}

// An X server of the test's own, which the test can take away.
class OwnDisplay {
 public:
  OwnDisplay() {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(out[0]);
      const std::string fd = std::to_string(out[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    pollfd ready{out[0], POLLIN, 0};
    std::string number;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      if (::poll(&ready, 1, 200) <= 0) continue;
      char buffer[32];
      const ssize_t got = ::read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;
      number.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    if (const std::size_t at = number.find('\n'); at != std::string::npos) name_ = ":" + number.substr(0, at);
  }
  ~OwnDisplay() { Lose(); }
  const std::string& Name() const { return name_; }
  void Lose() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Ends that do not come from the window: SIGHUP (the terminal or the
// session is gone) ends as SIGTERM does, and so does the loss of the X
// server, whose end GDK makes 1. Either way both files are written.
TEST_F(ProgramTest, EveryEndSavesTheSettingsAndTheBidList) {
  struct Case {
    const char* name;
    bool loseDisplay;  // else SIGHUP
    int exitCode;
  } cases[] = {{"SIGHUP", false, 0}, {"display lost", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteQuietSettings(folder_.PathOf("quorrel.xml"));
    WriteBids({{4242, 7.0f, 9}});
    OwnDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    Program program(folder_.Folder(), {{"DISPLAY", display.Name()}});
    std::this_thread::sleep_for(4s);
    // Read at the start: the end must write them again.
    std::filesystem::remove(folder_.PathOf("quorrel.xml"));
    std::filesystem::remove(folder_.PathOf("bids.xml"));
    if (c.loseDisplay) {
      display.Lose();
    } else {
      program.Signal(SIGHUP);
    }
    EXPECT_EQ(program.WaitForExit(15s), std::optional<int>(c.exitCode));
    XmlDocument settings;
    EXPECT_TRUE(settings.Load(folder_.PathOf("quorrel.xml")) && settings.FindElement("quorrel"));
    BidList bids;
    ASSERT_TRUE(LoadBidFile(folder_.PathOf("bids.xml"), bids));
    ASSERT_EQ(bids.RowCount(), 1u);
    EXPECT_EQ(bids.BidAt(0)->Item(), 4242u);
  }
}

// A session bus that accepts connections but never answers (a stopped
// daemon) does not hold the start: a bid due 14 s after it still goes on
// its margin.
TEST_F(ProgramTest, AHungSessionBusDoesNotHoldTheStart) {
  PrivateBus bus;
  ASSERT_FALSE(bus.Address().empty());
  bus.Hang();
  const std::int64_t end = site_->SiteNow() + 14;
  const std::uint32_t item = site_->AddAuction("Clock", end - site_->SiteNow());
  const int margin = 4;
  WriteBids({{item, 20.0f, margin}});
  Program program(folder_.Folder(), {{"DBUS_SESSION_BUS_ADDRESS", bus.Address()}});
  std::this_thread::sleep_for(std::chrono::seconds(end - site_->SiteNow() + 2));
  const auto commits = Logged("/ws/AcceptBid");
  ASSERT_EQ(commits.size(), 1u) << "no commit: the start was held";
  const double late = (LocalMs(commits[0]) - (end - margin) * 1000) / 1000.0;
  EXPECT_GE(late, -2.0);
  EXPECT_LE(late, 1.0);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(15s), std::optional<int>(0));
}

// With the bid list's engine running on its own, the window started is its
// client: no second engine, no box, the engine's client count grows; the
// window closed, the engine goes on and commits the bid on its margin.
TEST_F(ProgramTest, AttachesToARunningEngineAndLeavesItTheBids) {
  engine_process::PrepareFolder(folder_);
  const auto clients = [&] {
    const std::string out = engine_process::Cli(folder_, {"status"}).out;
    const std::size_t at = out.find("clients\t");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 8);
  };
  const std::int64_t end = site_->SiteNow() + 25;
  const std::uint32_t item = site_->AddAuction("Clock", end - site_->SiteNow(), 5.0, "rival");
  engine_process::Process engine(folder_.Folder(), "quorrel-engine", {});
  ASSERT_TRUE(WaitFor([&] { return clients() >= 0; }, 20s)) << engine.Err();
  ASSERT_EQ(engine_process::Cli(folder_, {"add", std::to_string(item), "20", "--margin", "4"}).code, 0);
  const int alone = clients();

  Program program(folder_.Folder(), {{"XDG_RUNTIME_DIR", engine_process::RuntimeFolder(folder_)}});
  EXPECT_TRUE(WaitFor([&] { return clients() == alone + 1; }, 20s)) << "the window did not attach";
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(15s), std::optional<int>(0));
  EXPECT_FALSE(engine.WaitForExit(0ms)) << "the window's end ended the engine";

  std::this_thread::sleep_for(std::chrono::seconds(std::max<std::int64_t>(0, end - site_->SiteNow() + 2)));
  const auto commits = Logged("/ws/AcceptBid");
  ASSERT_EQ(commits.size(), 1u);
  const double late = (LocalMs(commits[0]) - (end - 4) * 1000) / 1000.0;
  EXPECT_GE(late, -2.0);
  EXPECT_LE(late, 1.0);
  engine.Signal(SIGTERM);
  EXPECT_EQ(engine.WaitForExit(5s), std::optional<int>(0));
}

// quorrel --connect: the program is a client of the other machine's engine
// through ssh, with a runtime folder where no engine listens, and takes no
// lock of this machine's (neither the one-copy lock nor the bid list's,
// which that engine holds); its end leaves the engine running.
TEST_F(ProgramTest, ConnectAttachesThroughSshAndTakesNoLockHere) {
  if (const std::string why = engine_process::SshServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  engine_process::PrepareFolder(folder_);
  engine_process::SshServer sshd(folder_);
  ASSERT_TRUE(sshd.Started()) << sshd.Err();
  const auto clients = [&] {
    const std::string out = engine_process::Cli(folder_, {"status"}).out;
    const std::size_t at = out.find("clients\t");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 8);
  };
  engine_process::Process engine(folder_.Folder(), "quorrel-engine", {});
  ASSERT_TRUE(WaitFor([&] { return clients() >= 0; }, 20s)) << engine.Err();
  const int alone = clients();

  const std::string here = folder_.PathOf("here/");
  std::filesystem::create_directories(here);
  Program program(folder_.Folder(), {{"XDG_RUNTIME_DIR", here}}, {"--connect", "root@127.0.0.1"});
  EXPECT_TRUE(WaitFor([&] { return clients() == alone + 1; }, 30s)) << "the window did not attach";
  std::string ours;
  for (const auto& entry : std::filesystem::directory_iterator(here)) {
    const std::string name = entry.path().filename().string();
    if (name.find("Quorrel") != std::string::npos || name.find("quorrel") != std::string::npos) ours += name + " ";
  }
  EXPECT_EQ(ours, "") << "nothing of this machine's is locked or listened on";
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(15s), std::optional<int>(0));
  EXPECT_FALSE(engine.WaitForExit(0ms)) << "the window's end ended the engine";
  EXPECT_TRUE(WaitFor([&] { return clients() == alone; }, 10s));
}

// With "Keep sniping when Quorrel is closed" and no engine running, the
// program starts quorrel-engine and attaches to it; the window's end
// leaves the engine running, and it commits the bid in the design window.
TEST_F(ProgramTest, KeepSnipingStartsAnEngineThatOutlivesTheWindow) {
  engine_process::PrepareFolder(folder_);
  WriteQuietSettings(folder_.PathOf("quorrel.xml"), [](ProgramSettings& settings) { settings.keepSniping = true; });
  const std::int64_t end = site_->SiteNow() + 25;
  const std::uint32_t item = site_->AddAuction("Clock", end - site_->SiteNow(), 5.0, "rival");
  WriteBids({{item, 20.0f, 4}});
  const auto status = [&](const std::string& field) {
    const std::string out = engine_process::Cli(folder_, {"status"}).out;
    const std::size_t at = out.find("\n" + field + "\t");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + field.size() + 2);
  };
  Program program(folder_.Folder(), {{"XDG_RUNTIME_DIR", engine_process::RuntimeFolder(folder_)}});
  ASSERT_TRUE(WaitFor([&] { return status("clients") >= 1; }, 30s)) << "no engine, or the window did not attach";
  // Not the test's child: it is ended by its id, and only here.
  struct Engine {
    pid_t pid;
    ~Engine() {
      if (pid > 0) ::kill(pid, SIGKILL);
    }
    // Its parent is no longer the window: an end not yet reaped is an end.
    bool Running() const {
      const std::string stat = TempFolder::Read("/proc/" + std::to_string(pid) + "/stat");
      const std::size_t name = stat.rfind(") ");
      return pid > 0 && name != std::string::npos && stat.size() > name + 2 && stat[name + 2] != 'Z';
    }
  } engine{static_cast<pid_t>(status("pid"))};
  ASSERT_GT(engine.pid, 0);

  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(15s), std::optional<int>(0));
  EXPECT_TRUE(engine.Running()) << "the window's end ended the engine";

  std::this_thread::sleep_for(std::chrono::seconds(std::max<std::int64_t>(0, end - site_->SiteNow() + 2)));
  const auto commits = Logged("/ws/AcceptBid");
  ASSERT_EQ(commits.size(), 1u);
  const double late = (LocalMs(commits[0]) - (end - 4) * 1000) / 1000.0;
  EXPECT_GE(late, -2.0);
  EXPECT_LE(late, 1.0);
  ::kill(engine.pid, SIGTERM);
  EXPECT_TRUE(WaitFor([&] { return !engine.Running(); }, 5s));
  engine.pid = -1;
}

// A second start finds the running copy, which answers; it ends at once
// with 0 while the first goes on.
TEST_F(ProgramTest, SecondCopyHandsOverAndEnds) {
  WriteBids({});
  Program first(folder_.Folder());
  std::this_thread::sleep_for(3s);
  Program second(folder_.Folder());
  EXPECT_EQ(second.WaitForExit(10s), std::optional<int>(0));
  EXPECT_EQ(first.WaitForExit(500ms), std::nullopt) << "the first copy goes on";
  first.Signal(SIGTERM);
  EXPECT_EQ(first.WaitForExit(15s), std::optional<int>(0));
}

// What one side of the hand-over says, read within `limit`: up to the end
// of its line.
std::string ReadLine(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 100) != 1) continue;
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  return line;
}

sockaddr_un SocketAddress(const std::string& folder) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = folder + ".QuorrelMutex-4328943230244.socket";
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  return address;
}

// The copy a launcher starts passes on the activation token it was started
// with, which the running copy needs to come forward under Wayland; here
// the test stands as the running copy, holding the lock and answering.
struct TokenCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
  const char* probe;
};

class HandOverToken : public ProgramTest, public testing::WithParamInterface<TokenCase> {};

TEST_P(HandOverToken, GoesWithTheProbe) {
  WriteBids({});
  const int lock = ::open((folder_.Folder() + ".QuorrelMutex-4328943230244.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = SocketAddress(folder_.Folder());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  Program second(folder_.Folder(), GetParam().environment);
  pollfd waiting{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, 20000), 1) << "the new copy asks";
  const int client = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(client, 0);
  EXPECT_EQ(ReadLine(client, 5s), GetParam().probe);
  ASSERT_EQ(::write(client, "1026\n", 5), 5);
  EXPECT_EQ(second.WaitForExit(10s), std::optional<int>(0));
  ::close(client);
  ::close(listener);
  ::close(lock);
}

INSTANTIATE_TEST_SUITE_P(
    Program, HandOverToken,
    testing::ValuesIn(std::vector<TokenCase>{
        {"None", {}, "1026\n"},
        {"Wayland", {{"XDG_ACTIVATION_TOKEN", "wl-token_42"}}, "1026 wl-token_42\n"},
        {"X11", {{"DESKTOP_STARTUP_ID", "launcher-7_TIME123"}}, "1026 launcher-7_TIME123\n"},
        {"BothWaylandFirst", {{"DESKTOP_STARTUP_ID", "x"}, {"XDG_ACTIVATION_TOKEN", "w"}}, "1026 w\n"},
        // A token that would break the line is left out, not sent in pieces.
        {"Broken", {{"XDG_ACTIVATION_TOKEN", "two words"}}, "1026\n"}}),
    [](const testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

// The running copy takes the token that comes with a probe, and the old
// probe without one, and comes forward with it: under X11 the window then
// carries the launch's time from the token as its user time, which the
// window manager's focus-stealing check compares.
TEST_F(ProgramTest, RunningCopyComesForwardWithTheToken) {
  WriteBids({});
  Program first(folder_.Folder());
  const sockaddr_un address = SocketAddress(folder_.Folder());
  // Asked again while the first copy is starting and not listening yet.
  const auto ask = [&](const std::string& probe, std::chrono::milliseconds patience) {
    std::string answer;
    WaitFor([&] {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
          ::write(fd, probe.data(), probe.size()) == static_cast<ssize_t>(probe.size())) {
        answer = ReadLine(fd, 5s);
      }
      ::close(fd);
      return !answer.empty();
    }, patience);
    return answer;
  };
  const auto userTime = [] {
    std::string output;
    const char* command =
        "id=$(xwininfo -root -tree | awk '/\"Quorrel\"/ {print $1; exit}'); "
        "[ -n \"$id\" ] && xprop -id \"$id\" _NET_WM_USER_TIME";
    if (FILE* pipe = ::popen(command, "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
      ::pclose(pipe);
    }
    return output;
  };
  EXPECT_EQ(ask("1026\n", 20s), "1026\n") << "the probe of an older copy";
  EXPECT_EQ(ask("1026 launcher-9_TIME42\n", 5s), "1026\n");
  EXPECT_TRUE(WaitFor([&] { return userTime().find("= 42\n") != std::string::npos; }, 5s)) << userTime();
  EXPECT_EQ(ask("1026 " + std::string(600, 'x') + "\n", 0ms), "") << "an overlong probe is not taken";
  EXPECT_EQ(ask("1026\n", 5s), "1026\n") << "and the copy still answers";
  first.Signal(SIGTERM);
  EXPECT_EQ(first.WaitForExit(15s), std::optional<int>(0));
}

// Under a compositor that honours activation tokens (sway, which the
// session script starts): the window of a copy that has had no input since
// it started comes forward only with the token its launcher got for the
// new copy. Its focus is read from the compositor itself.
class SwaySession : public ProgramTest {
 protected:
  static constexpr const char* kAppId = "org.quorrel.Quorrel";
  static constexpr const char* kOther = "org.freedesktop.weston.wayland-clickdot";

  static std::string Output(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      std::size_t got = 0;
      while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
      ::pclose(pipe);
    }
    return output;
  }

  // The app ids of the windows sway shows, and of the one with the focus.
  struct Windows {
    std::vector<std::string> shown;
    std::string focused;
  };
  static Windows Read() {
    Windows windows;
    const std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
      if (!node.is_object()) return;
      if (node.contains("app_id") && node["app_id"].is_string()) {
        windows.shown.push_back(node["app_id"]);
        if (node.value("focused", false)) windows.focused = node["app_id"];
      }
      for (const char* children : {"nodes", "floating_nodes"}) {
        if (node.contains(children)) {
          for (const auto& child : node[children]) walk(child);
        }
      }
    };
    walk(nlohmann::json::parse(Output("timeout 10 swaymsg -t get_tree"), nullptr, false));
    return windows;
  }
  static bool Shows(const std::string& id) {
    const auto shown = Read().shown;
    return std::find(shown.begin(), shown.end(), id) != shown.end();
  }
  static std::string Focused() { return Read().focused; }
};

// Another program, ended by its id.
class Client {
 public:
  explicit Client(const char* program) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp(program, program, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Client() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

 private:
  pid_t pid_ = -1;
};

TEST_F(SwaySession, LaunchedCopyBringsTheRunningOneForward) {
#ifndef QUORREL_TEST_ACTIVATION_TOKEN
  GTEST_SKIP() << "built without the Wayland client library or its protocols";
#else
  if (std::getenv("SWAYSOCK") == nullptr) GTEST_SKIP() << "needs a sway of its own: run under sway-session.sh";
  WriteBids({});
  Program first(folder_.Folder());
  ASSERT_TRUE(WaitFor([] { return Shows(kAppId); }, 30s)) << "the first copy's window";
  Client other("weston-clickdot");
  ASSERT_TRUE(WaitFor([] { return Focused() == kOther; }, 20s)) << "another window has the focus: " << Focused();

  // Without a token the compositor leaves the focus where it is, so the
  // focus seen below is the token's doing.
  Program plain(folder_.Folder());
  EXPECT_EQ(plain.WaitForExit(20s), std::optional<int>(0));
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(Focused(), kOther);

  const std::string token = Output("timeout 10 " QUORREL_TEST_ACTIVATION_TOKEN " " + std::string(kAppId));
  ASSERT_FALSE(token.empty()) << "sway gave the launcher no token";
  Program launched(folder_.Folder(), {{"XDG_ACTIVATION_TOKEN", token.substr(0, token.find('\n'))}});
  EXPECT_EQ(launched.WaitForExit(20s), std::optional<int>(0)) << "the launched copy hands over and ends";
  EXPECT_TRUE(WaitFor([] { return Focused() == kAppId; }, 10s)) << "focused: " << Focused();

  first.Signal(SIGTERM);
  EXPECT_EQ(first.WaitForExit(15s), std::optional<int>(0));
#endif
}

// The end asked for at the first moment the program can hear it, long
// before its window is up: on a busy machine the toolkit's start takes
// seconds, and a session may end meanwhile. With no account yet, the start
// queues the account dialog, which must not open on a window going away.
TEST_F(ProgramTest, EndSignalDuringTheStartEndsCleanly) {
  WriteBids({});
  ASSERT_TRUE(std::filesystem::remove(folder_.PathOf("account.cfg")));
  Program program(folder_.Folder());
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (!program.CatchesSigterm() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(program.CatchesSigterm());
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(30s), std::optional<int>(0));
}

// Where the window was is kept for the next start, start after start. Under Wayland the
// compositor does not tell a window where it is (GTK reports 0,0): the
// saved position stays as it was, for the next X11 session.
TEST_F(ProgramTest, WindowPlaceKeptAcrossARun) {
  WriteBids({});
  ProgramSettings settings;
  settings.checkUpdates = false;
  settings.windowRect = {300, 200, 1100, 700};
  XmlDocument written;
  written.AddElement("quorrel");
  WriteSettings(written, settings);
  WriteListLayout(written, ListLayout());
  ASSERT_TRUE(written.Save(folder_.PathOf("quorrel.xml")));

  for (int run = 0; run < 3; ++run) {  // each start from what the last one saved
    SCOPED_TRACE(run);
    Program program(folder_.Folder());
    std::this_thread::sleep_for(4s);
    program.Signal(SIGTERM);
    ASSERT_EQ(program.WaitForExit(15s), std::optional<int>(0));
    XmlDocument saved;
    ASSERT_TRUE(saved.Load(folder_.PathOf("quorrel.xml")));
    ASSERT_TRUE(saved.FindElement("quorrel"));
    ProgramSettings read;
    ASSERT_TRUE(ReadSettings(saved, read));
    EXPECT_EQ(read.windowRect[0], 300);
    EXPECT_EQ(read.windowRect[1], 200);
    EXPECT_EQ(read.windowRect[2] - read.windowRect[0], 800) << "the width";
    EXPECT_EQ(read.windowRect[3] - read.windowRect[1], 500) << "the height";
  }
}

// The size comes back as it was saved, start after start, from a file the
// program wrote itself: what it saves must be what it restores. Under
// Wayland GTK draws the title bar and the shadow itself, and a size taken
// with them but given back without them (or the other way round) grows or
// shrinks the window at every start; it did so, by 52x89 under weston, for
// a window started maximised. The first start may still bend the written
// size to the window's least one.
TEST_F(ProgramTest, WindowSizeSteadyAcrossStarts) {
  WriteBids({});
  // Width, height, and the state: 3, maximised, where the normal size waits
  // behind the maximised one.
  const std::array<std::array<int, 3>, 4> written{{{650, 250, 1}, {300, 100, 1}, {1060, 620, 1}, {800, 500, 3}}};
  for (const auto& [width, height, state] : written) {
    WriteQuietSettings(folder_.PathOf("quorrel.xml"), [&](ProgramSettings& s) {
      s.windowRect = {100, 100, 100 + width, 100 + height};
      s.showState = state;
    });
    std::vector<std::pair<int, int>> sizes;
    for (int run = 0; run < 3; ++run) {
      Program program(folder_.Folder());
      std::this_thread::sleep_for(4s);
      program.Signal(SIGTERM);
      ASSERT_EQ(program.WaitForExit(15s), std::optional<int>(0));
      XmlDocument saved;
      ASSERT_TRUE(saved.Load(folder_.PathOf("quorrel.xml")));
      ASSERT_TRUE(saved.FindElement("quorrel"));
      ProgramSettings read;
      ASSERT_TRUE(ReadSettings(saved, read));
      sizes.emplace_back(read.windowRect[2] - read.windowRect[0], read.windowRect[3] - read.windowRect[1]);
    }
    std::string seen = "written " + std::to_string(width) + "x" + std::to_string(height) + " state " +
                       std::to_string(state) + ", saved";
    for (const auto& [w, h] : sizes) seen += " " + std::to_string(w) + "x" + std::to_string(h);
    for (std::size_t run = 1; run < sizes.size(); ++run) {
      EXPECT_NEAR(sizes[run].first, sizes[0].first, 2) << "the width; " << seen;
      EXPECT_NEAR(sizes[run].second, sizes[0].second, 2) << "the height; " << seen;
    }
  }
}

// Damaged files beside the program. Whatever is in them, the program starts,
// keeps running and ends cleanly, and nothing the user had is lost: a bid
// list that cannot be read is kept as bids.xml.bad, the account file is not
// written over, servers.xml is never written, and a settings file that
// cannot be read is replaced by a sound one at the end.
struct BadFileCase {
  const char* file;
  const char* kind;  // truncated, oversized, binary, hostile
};

class BadFiles : public ProgramTest, public testing::WithParamInterface<BadFileCase> {
 protected:
  // The damaged version of a sound file's bytes.
  static std::string Damaged(const std::string& sound, const std::string& kind) {
    if (kind == "truncated") return sound.substr(0, sound.size() / 2);
    if (kind == "binary") {
      std::mt19937 random(5);
      std::string bytes(4096, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      return bytes;
    }
    // hostile: nesting far deeper than any stack, for the XML files; for the
    // account file, a first field that claims to be 4 GB long.
    if (std::string(GetParam().file) == "account.cfg") return std::string("\xF0\xFF\xFF\xFF", 4) + sound;
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    return deep;
  }
};

TEST_P(BadFiles, NeitherCrashNorLoss) {
  const std::string file = GetParam().file;
  const std::string kind = GetParam().kind;
  WriteBids({{1234567u, 12.5f, 9}, {7654321u, 3.0f, 30}});
  const std::string path = folder_.PathOf(file);
  const std::string sound = TempFolder::Read(path);
  const std::string bidsBefore = TempFolder::Read(folder_.PathOf("bids.xml"));
  if (kind == "oversized") {
    std::filesystem::resize_file(path, XmlDocument::kLargestFile + 4096);  // sparse: a runaway file
  } else {
    folder_.Write(file, Damaged(sound, kind));
  }
  const std::string bad = TempFolder::Read(path);

  Program program(folder_.Folder());
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(program.WaitForExit(0ms), std::nullopt) << "still running";
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(20s), std::optional<int>(0));

  // Compared as booleans: the files run to megabytes.
  if (file == "bids.xml") {
    EXPECT_TRUE(TempFolder::Read(folder_.PathOf("bids.xml.bad")) == bad) << "the unreadable list is kept";
  } else {
    EXPECT_TRUE(TempFolder::Read(folder_.PathOf("bids.xml")) == bidsBefore) << "the list is as it was";
    EXPECT_FALSE(std::filesystem::exists(folder_.PathOf("bids.xml.bad")));
  }
  if (file == "quorrel.xml") {
    XmlDocument settings;
    EXPECT_TRUE(settings.Load(path) && settings.FindElement("quorrel")) << "written anew at the end";
  } else if (file != "bids.xml") {
    EXPECT_TRUE(TempFolder::Read(path) == bad) << file << " is not written over";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Program, BadFiles,
    testing::ValuesIn(std::vector<BadFileCase>{
        {"servers.xml", "truncated"}, {"servers.xml", "oversized"}, {"servers.xml", "binary"},
        {"servers.xml", "hostile"},   {"bids.xml", "truncated"},    {"bids.xml", "oversized"},
        {"bids.xml", "binary"},       {"bids.xml", "hostile"},      {"quorrel.xml", "truncated"},
        {"quorrel.xml", "oversized"}, {"quorrel.xml", "binary"},    {"quorrel.xml", "hostile"},
        {"account.cfg", "truncated"}, {"account.cfg", "oversized"}, {"account.cfg", "binary"},
        {"account.cfg", "hostile"}}),
    [](const testing::TestParamInfo<BadFileCase>& info) {
      std::string name = std::string(info.param.file) + "_" + info.param.kind;
      std::replace(name.begin(), name.end(), '.', '_');
      return name;
    });

// The executable carries its version; the project's, with the build type as
// its special-build text.
TEST(ProgramVersion, IsEmbeddedInTheExecutable) {
  const VersionInfo version = ReadVersionInfo(QUORREL_PROGRAM);
  EXPECT_EQ(version.VersionText(), QUORREL_VERSION);
  EXPECT_FALSE(version.specialBuild.empty());
}

}  // namespace

#include "app/AwaySummary.h"
#include "app/BidListView.h"
#include "app/MainFrame.h"
#include "app/ModalLoops.h"
#include "app/RemoteEngineLink.h"
#include "app/Services.h"
#include "service/EngineConnection.h"
#include "service/SocketPlace.h"
#include "support/PracticeSiteFixture.h"
#include "support/ProgramFolder.h"
#include "support/PrivateBus.h"
#include "support/QuietSettings.h"
#include "support/RecordingUserInterface.h"
#include "service/EngineProcess.h"
#include "service/SshServer.h"
#include "WindowTestSupport.h"

#include "bids/ListLayout.h"
#include "bids/SettingsExtras.h"
#include "service/Bridge.h"
#include "store/ProgramSettings.h"
#include "store/XmlDocument.h"
#include "support/PrivateBus.h"
#include "store/FileDescriptor.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

namespace {

using namespace engine_process;

// Stands between the window and the engine, so that a test can cut the
// connection while the engine goes on, and see what the engine answered.
class CuttableProxy {
 public:
  CuttableProxy(std::string path, std::string engine) : path_(std::move(path)), engine_(std::move(engine)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    ::unlink(path_.c_str());
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    thread_ = std::thread([this] { Run(); });
  }
  ~CuttableProxy() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  // Connections end now, and new ones are closed at once until Resume.
  void Cut() { cut_ = true; }
  void Resume() {
    std::lock_guard lock(mutex_);
    fromEngine_.clear();
    cut_ = false;
  }
  // What the engine sent since the last Resume.
  std::string FromEngine() {
    std::lock_guard lock(mutex_);
    return fromEngine_;
  }

 private:
  void Run() {
    int client = -1, engine = -1;
    const auto drop = [&] {
      if (client >= 0) ::close(client);
      if (engine >= 0) ::close(engine);
      client = engine = -1;
    };
    while (!stopping_) {
      if (cut_) drop();
      std::vector<pollfd> watched{{listener_, POLLIN, 0}};
      if (client >= 0) watched.push_back({client, POLLIN, 0});
      if (engine >= 0) watched.push_back({engine, POLLIN, 0});
      if (::poll(watched.data(), watched.size(), 20) <= 0) continue;
      if (watched[0].revents & POLLIN) {
        const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (cut_ || accepted < 0) {
          if (accepted >= 0) ::close(accepted);
        } else {
          drop();
          client = accepted;
          std::string problem;
          engine = ConnectToEngine(engine_, problem);
          if (engine < 0) drop();
        }
      }
      for (std::size_t i = 1; i < watched.size(); ++i) {
        if (watched[i].revents == 0 || client < 0) continue;
        char bytes[65536];
        const ssize_t got = ::read(watched[i].fd, bytes, sizeof bytes);
        const int to = watched[i].fd == client ? engine : client;
        if (got <= 0 || !WriteAll(to, std::string_view(bytes, static_cast<std::size_t>(got)))) {
          drop();
          break;
        }
        if (to == client) {
          std::lock_guard lock(mutex_);
          fromEngine_.append(bytes, static_cast<std::size_t>(got));
        }
      }
    }
    drop();
  }

  std::string path_, engine_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false}, cut_{false};
  std::mutex mutex_;
  std::string fromEngine_;
  std::thread thread_;
};

// The window as a client of quorrel-engine started by the test: the same
// list view and commands, through the socket.
class AttachTest : public PracticeSiteFixture {
 protected:
  void SetUp() override {
    PracticeSiteFixture::SetUp();
    PrepareFolder(folder_);
    ASSERT_TRUE(WriteVerifiedAccount(folder_.PathOf("account.cfg"), serversPath_));
    WriteQuietSettings(folder_.PathOf("quorrel.xml"));
  }
  void TearDown() override {
    delete frame_;
    PracticeSiteFixture::TearDown();
  }

  std::string SocketPath() const { return SocketPlace::SocketPath(folder_.Folder()); }

  std::unique_ptr<Process> StartEngine() {
    auto engine = std::make_unique<Process>(folder_.Folder(), "quorrel-engine", std::vector<std::string>{});
    // Under the sanitizers on a loaded machine a start took more than 20 s
    // once; the threads say where, should one ever take a minute.
    EXPECT_TRUE(WaitFor([&] {
      std::string problem;
      EngineConnection probe;
      return probe.OpenLocal(SocketPath(), problem);
    }, 60s)) << engine->Err() << "threads:" << engine->Threads();
    return engine;
  }

  void OpenWindow(std::string socket = {}) {
    if (socket.empty()) socket = SocketPath();
    OpenWindowOn(EngineAddress::Local(socket));
  }
  void OpenWindowOn(const EngineAddress& address) {
    services_ = std::make_unique<Services>(DataPaths(folder_.PathOf("quorrel")));
    frame_ = new MainFrame(*services_, [this, address](EngineLinkObserver& observer) {
      return std::make_unique<RemoteEngineLink>(address, services_->servers, services_->ui, observer);
    });
    ASSERT_TRUE(frame_->Initialize());
    frame_->Show();
  }

  // GLib's loop too: the desktop's notifications are answered on it.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return WaitFor([&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      wxTheApp->ProcessPendingEvents();
      return done();
    }, limit);
  }
  bool Shows(std::uint32_t item) {
    for (const Bid& bid : frame_->List().Shown().rows) {
      if (bid.Item() == item) return true;
    }
    return false;
  }
  std::string EngineList() { return Cli(folder_, {"list"}).out; }
  // As the user sees it after the window's idle time: the status line and
  // the menu's commands.
  std::string Status() {
    wxIdleEvent idle;
    frame_->ProcessWindowEvent(idle);
    return frame_->GetStatusBar()->GetStatusText(1).utf8_string();
  }
  bool Enabled(int id) {
    frame_->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    return frame_->GetMenuBar()->IsEnabled(id);
  }

  // The window as the program makes it without an engine running: the
  // engine inside it.
  void OpenWindowWithItsOwnEngine() {
    services_ = std::make_unique<Services>(DataPaths(folder_.PathOf("quorrel")));
    frame_ = new MainFrame(*services_);
    ASSERT_TRUE(frame_->Initialize());
    frame_->Show();
  }
  // The engine the window started: not the test's child, so found by its
  // id, and ended by it.
  int EnginePid() {
    const std::string out = Cli(folder_, {"status"}).out;
    const std::size_t at = out.find("\npid\t");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 5);
  }
  void StopEngine(int pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(WaitFor([&] {
      EngineConnection probe;
      std::string problem;
      return !probe.OpenLocal(SocketPath(), problem);
    }, 10s));
  }
  // With the timers: a hand-over that waits is retried by one.
  bool YieldUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return WaitFor([&] {
      wxTheApp->Yield(true);
      return done();
    }, limit);
  }

  // A window as the program opens it attached: with what quorrel.xml says
  // it saw of the engine last.
  void OpenAttachedAsTheProgramDoes() {
    ProgramSettings settings;
    ListLayout layout;
    XmlDocument document;
    if (document.Load(folder_.PathOf("quorrel.xml")) && document.FindElement("quorrel")) {
      ReadSettingsExtras(document, settings, layout);
    }
    const EngineSeen seen{settings.engineRun, settings.engineEvent, settings.engineSeen};
    services_ = std::make_unique<Services>(DataPaths(folder_.PathOf("quorrel")));
    const std::string socket = SocketPath();
    frame_ = new MainFrame(*services_, [this, socket, seen](EngineLinkObserver& observer) {
      return std::make_unique<RemoteEngineLink>(socket, services_->servers, services_->ui, observer, seen);
    });
    ASSERT_TRUE(frame_->Initialize());
    frame_->Show();
  }
  // Closed as the program closes it: the settings written.
  void CloseWindow() {
    ASSERT_TRUE(frame_->SaveSettings());
    delete frame_;
    frame_ = nullptr;
  }
  // The window's loop with GLib's sources, for the bus.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return WaitFor([&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      wxTheApp->ProcessPendingEvents();
      return done();
    }, limit);
  }
  bool Ended(std::uint32_t item) {
    return Cli(folder_, {"history", std::to_string(item)}).out.find("\tWon\t") != std::string::npos;
  }

  // Registered before the answerer, as the program registers it first: a
  // box answered without showing is then no loop that keeps running.
  ModalLoops& loops_ = ModalLoops::Get();
  int BoxesSaying(const std::string& text) const {
    int count = 0;
    for (const auto& box : boxes_.boxes) count += box.message.find(text) != std::string::npos;
    return count;
  }

  MessageBoxAnswerer boxes_;
  std::unique_ptr<Services> services_;
  MainFrame* frame_ = nullptr;
};

// Attached, the window shows the engine's bids, and a bid added in it is
// the engine's; the engine restarted, the window catches up by itself,
// with no box, and its commands go to the new run.
TEST_F(AttachTest, ShowsTheEnginesBidsSendsCommandsAndReconnects) {
  const std::uint32_t first = site_->AddAuction("Lamp", 3600, 5.0, "rival");
  const std::uint32_t second = site_->AddAuction("Clock", 3600, 5.0, "rival");
  auto engine = StartEngine();
  ASSERT_EQ(Cli(folder_, {"add", std::to_string(first), "20"}).code, 0);

  OpenWindow();
  ASSERT_TRUE(PumpUntil([&] { return frame_->List().Link().Connected() && Shows(first); }, 10s));

  Bid added;
  added.SetItem(second);
  added.SetMaxBid(30.0f);
  frame_->List().AddBid(added, true);
  ASSERT_TRUE(PumpUntil([&] { return Shows(second); }, 10s));
  EXPECT_NE(EngineList().find(std::to_string(second)), std::string::npos);

  engine->Signal(SIGTERM);
  ASSERT_TRUE(engine->WaitForExit(10s));
  ASSERT_TRUE(PumpUntil([&] { return !frame_->List().Link().Connected(); }, 10s));
  EXPECT_EQ(Status(), MainFrame::kNotConnected);
  frame_->List().SelectOnly(0);
  for (const int id : {BidListView::kAdd, BidListView::kDelete, BidListView::kRefreshAll}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }

  engine = StartEngine();
  ASSERT_TRUE(PumpUntil([&] { return frame_->List().Link().Connected() && Shows(first) && Shows(second); }, 15s));
  EXPECT_NE(Status(), MainFrame::kNotConnected);
  frame_->List().SelectOnly(0);
  EXPECT_TRUE(Enabled(BidListView::kDelete));
  frame_->List().Link().DeleteBids({frame_->List().Shown().rows[0].Id()});
  ASSERT_TRUE(PumpUntil([&] { return frame_->List().Shown().rows.size() == 1; }, 10s));
  EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].message;

  // The engine keeps the password and never sends it: the dialog's blank
  // field must not replace it.
  const std::string accountFile = TempFolder::Read(folder_.PathOf("account.cfg"));
  ::Account blank = frame_->List().Shown().account;
  ASSERT_TRUE(blank.SetAccount(services_->servers, blank.UserId(), "", blank.Profile().name));
  bool saved = true;
  frame_->List().Link().SetAccount(blank, [&](const EngineLink::AccountSaved& save) { saved = save.saved; });
  EXPECT_FALSE(saved);
  std::this_thread::sleep_for(200ms);  // the link sends within 50 ms
  EngineList();  // and the engine has taken it after this round trip
  EXPECT_EQ(TempFolder::Read(folder_.PathOf("account.cfg")), accountFile);

  // What the engine would show in a box comes to the window as one.
  EngineConnection other;
  std::string problem;
  ASSERT_TRUE(other.OpenLocal(SocketPath(), problem) && other.Hello("test", problem)) << problem;
  ASSERT_TRUE(other.Call({{"command", "verify"}}, problem)) << problem;
  EXPECT_TRUE(PumpUntil([&] {
    for (const auto& box : boxes_.boxes) {
      if (box.message.find("Verified") != std::string::npos) return true;
    }
    return false;
  }, 20s));

  delete frame_;
  frame_ = nullptr;
  EXPECT_FALSE(engine->WaitForExit(500ms)) << "closing the window leaves the engine running";
  EXPECT_EQ(Cli(folder_, {"list"}).code, 0);
}

// quorrel --connect: the window of another machine's engine, reached
// through a real sshd. It says which host it is attached to, shows that
// engine's bids, and a bid added in it is the engine's. The engine
// restarted, the window says why it waits in the status bar, with no box,
// and comes back by itself through a new ssh.
TEST_F(AttachTest, AttachesThroughSshAndReconnectsByItself) {
  if (const std::string why = SshServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  SshServer sshd(folder_);
  ASSERT_TRUE(sshd.Started()) << sshd.Err();
  const std::string host = "root@127.0.0.1";
  const std::uint32_t first = site_->AddAuction("Lamp", 3600, 5.0, "rival");
  const std::uint32_t second = site_->AddAuction("Clock", 3600, 5.0, "rival");
  auto engine = StartEngine();
  ASSERT_EQ(Cli(folder_, {"add", std::to_string(first), "20"}).code, 0);

  OpenWindowOn(EngineAddress::Ssh(host));
  ASSERT_TRUE(PumpUntil([&] { return frame_->List().Link().Connected() && Shows(first); }, 30s)) << Status();
  EXPECT_EQ(Status().find(MainFrame::kNotConnected), std::string::npos);
  EXPECT_EQ(frame_->GetTitle(), "Quorrel - attached to " + host);

  Bid added;
  added.SetItem(second);
  added.SetMaxBid(30.0f);
  frame_->List().AddBid(added, true);
  ASSERT_TRUE(PumpUntil([&] { return Shows(second); }, 20s));
  EXPECT_NE(EngineList().find(std::to_string(second)), std::string::npos);

  engine->Signal(SIGTERM);
  ASSERT_TRUE(engine->WaitForExit(10s));
  const std::string waiting = std::string(MainFrame::kNotConnected) + ": No quorrel-engine runs on " + host + ".";
  ASSERT_TRUE(PumpUntil([&] { return Status() == waiting; }, 30s)) << Status();
  EXPECT_FALSE(Enabled(BidListView::kAdd));

  engine = StartEngine();
  ASSERT_TRUE(PumpUntil([&] { return frame_->List().Link().Connected() && Shows(first) && Shows(second); }, 60s))
      << Status();
  EXPECT_EQ(Status().find(MainFrame::kNotConnected), std::string::npos);
  EXPECT_TRUE(Enabled(BidListView::kAdd));
  EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].message;
}

// An ssh that cannot log in is told in the status bar in ssh's own words,
// and the window goes on trying, further apart, without a box.
TEST_F(AttachTest, AnSshThatCannotLogInIsToldWithoutABox) {
  if (const std::string why = SshServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  SshServer sshd(folder_);
  ASSERT_TRUE(sshd.Started()) << sshd.Err();
  auto engine = StartEngine();
  const std::string host = "nosuchuser@127.0.0.1";
  OpenWindowOn(EngineAddress::Ssh(host));
  const std::string refused = std::string(MainFrame::kNotConnected) + ": ssh can't log in to " + host + ": ";
  ASSERT_TRUE(PumpUntil([&] { return Status().rfind(refused, 0) == 0; }, 30s)) << Status();
  EXPECT_NE(Status().find("Permission denied"), std::string::npos) << Status();
  PumpUntil([] { return false; }, 4s);  // the next tries
  EXPECT_EQ(Status().rfind(refused, 0), 0u) << Status();
  EXPECT_FALSE(frame_->List().Link().Connected());
  EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].message;
}

// The engine's bid list that can't be saved is on the attached window's
// status line, as on the window's own engine's, until it is saved again;
// before, only its box came. A folder in the way of the temporary copy
// makes the save fail.
TEST_F(AttachTest, TheEnginesFailedSaveIsOnTheStatusLine) {
  const std::uint32_t first = site_->AddAuction("Lamp", 3600, 5.0, "rival");
  const std::uint32_t second = site_->AddAuction("Clock", 3600, 5.0, "rival");
  std::filesystem::create_directories(folder_.PathOf("bids.xml.new"));
  auto engine = StartEngine();
  OpenWindow();
  ASSERT_TRUE(PumpUntil([&] { return frame_->List().Link().Connected(); }, 10s));
  (void)Cli(folder_, {"add", std::to_string(first), "20"});
  EXPECT_TRUE(PumpUntil([&] { return Status().find("Can't save the bid list") != std::string::npos; }, 20s))
      << Status();
  std::filesystem::remove(folder_.PathOf("bids.xml.new"));
  ASSERT_EQ(Cli(folder_, {"add", std::to_string(second), "20"}).code, 0);
  EXPECT_TRUE(PumpUntil([&] { return Status().find("Can't save") == std::string::npos; }, 20s)) << Status();
}

// The summary tells ends and placements, one line each in order, a bid
// missed among them; the other steps, and an end without a try that was
// not missed, say nothing, and nothing at all makes no notification.
TEST(AwaySummary, TellsEndsAndPlacementsAndNothingElse) {
  using K = BidEvent::Kind;
  const auto step = [](K kind, std::uint32_t item, std::string details) {
    BidEvent event;
    event.kind = kind;
    event.item = item;
    event.details = std::move(details);
    return event;
  };
  const auto name = [](std::uint32_t item) { return "item " + std::to_string(item); };
  const std::vector<BidEvent> quiet = {step(K::Read, 1, "price US $5.00"), step(K::Ended, 2, "price US $9.00"),
                                       step(K::Warning, 3, "The maximum bid is not above the current bid"),
                                       step(K::CommitSent, 4, "")};
  EXPECT_FALSE(AwaySummary::For(quiet, name));

  std::vector<BidEvent> events = quiet;
  events.push_back(step(K::Placed, 5, "20.00, the commit arrived 4.1 s before the end"));
  events.push_back(step(K::Won, 5, "price US $20.00, high bidder sniper"));
  events.push_back(step(K::Ended, 6, "Missed: Quorrel was not running at the moment"));
  const auto notice = AwaySummary::For(events, name);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->title, AwaySummary::kTitle);
  EXPECT_EQ(notice->text,
            "Bid of 20.00 placed on item 5; the commit arrived 4.1 s before the end.\n"
            "item 5 is yours at US $20.00.\n"
            "item 6: Missed: Quorrel was not running at the moment.");
  EXPECT_EQ(notice->kind, BidNotice::Kind::Warning) << "a missed bid is not good news";
}

// A reconnect asks for the events since the last one the window took: what
// the engine did meanwhile is shown from the catch-up, without the full
// state; after a restart of the engine (another run) the state comes whole.
TEST_F(AttachTest, ReconnectCatchesUpAndTakesTheStateOnlyFromANewRun) {
  const std::uint32_t first = site_->AddAuction("Lamp", 3600, 5.0, "rival");
  const std::uint32_t second = site_->AddAuction("Clock", 3600, 5.0, "rival");
  auto engine = StartEngine();
  ASSERT_EQ(Cli(folder_, {"add", std::to_string(first), "20"}).code, 0);
  CuttableProxy proxy(folder_.PathOf("proxy.socket"), SocketPath());
  OpenWindow(folder_.PathOf("proxy.socket"));
  ASSERT_TRUE(PumpUntil([&] { return frame_->List().Link().Connected() && Shows(first); }, 10s));

  proxy.Cut();
  ASSERT_TRUE(PumpUntil([&] { return !frame_->List().Link().Connected(); }, 10s));
  ASSERT_EQ(Cli(folder_, {"add", std::to_string(second), "30"}).code, 0);
  ASSERT_EQ(Cli(folder_, {"delete", std::to_string(first)}).code, 0);
  // A box the engine showed meanwhile was for the clients attached then.
  EngineConnection other;
  std::string problem;
  ASSERT_TRUE(other.OpenLocal(SocketPath(), problem) && other.Hello("test", problem)) << problem;
  ASSERT_TRUE(other.Call({{"command", "verify"}}, problem)) << problem;
  bool noticed = false;
  for (int i = 0; i < 100 && !noticed; ++i) {
    const auto message = other.Receive(200, problem);
    noticed = message && message->value("event", "") == "notice";
  }
  ASSERT_TRUE(noticed);
  proxy.Resume();
  ASSERT_TRUE(PumpUntil([&] { return frame_->List().Link().Connected() && Shows(second) && !Shows(first); }, 10s));
  EXPECT_NE(proxy.FromEngine().find("\"type\":\"catch-up\""), std::string::npos) << proxy.FromEngine();
  EXPECT_EQ(proxy.FromEngine().find("\"type\":\"state\""), std::string::npos) << proxy.FromEngine();
  EXPECT_NE(proxy.FromEngine().find("\"event\":\"notice\""), std::string::npos) << "the catch-up has the box";
  PumpUntil([] { return false; }, 500ms);
  EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].message;

  engine->Signal(SIGTERM);
  ASSERT_TRUE(engine->WaitForExit(10s));
  ASSERT_TRUE(PumpUntil([&] { return !frame_->List().Link().Connected(); }, 10s));
  proxy.Resume();
  engine = StartEngine();
  ASSERT_TRUE(PumpUntil([&] { return frame_->List().Link().Connected() && Shows(second); }, 15s));
  const std::string answer = proxy.FromEngine();
  EXPECT_NE(answer.find("\"type\":\"gap\""), std::string::npos) << answer;
  EXPECT_LT(answer.find("\"type\":\"gap\""), answer.find("\"type\":\"state\"")) << answer;
  EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].message;
}

// On attaching, the window tells in one notification what the engine did
// while no window watched: from the events it keeps after a window closed,
// from its history after it restarted; and nothing when nothing happened.
TEST_F(AttachTest, TellsWhatHappenedWhileAwayInOneNotification) {
  PrivateBus session(false);
  const std::string log = folder_.PathOf("notifications.log");
  ASSERT_TRUE(session.Mock("notification_daemon", "org.freedesktop.Notifications", false, log));
  ::setenv("DBUS_SESSION_BUS_ADDRESS", session.Address().c_str(), 1);
  const auto told = [&] {
    const std::string text = TempFolder::Read(log);
    std::vector<std::string> summaries;
    for (std::size_t at = 0; (at = text.find("\"While you were away\" \"", at)) != std::string::npos; ++at) {
      summaries.push_back(text.substr(at, text.find("\" [", at) - at));
    }
    return summaries;
  };
  const auto name = [](const char* title, std::uint32_t item) {
    return std::string(title) + " (item " + std::to_string(item) + ")";
  };
  auto engine = StartEngine();  // with no bus of its own: it tells nothing itself
  OpenAttachedAsTheProgramDoes();
  ASSERT_TRUE(RunUntil([&] { return frame_->List().Link().Connected(); }, 10s));
  CloseWindow();

  const std::uint32_t watch = site_->AddAuction("Pocket watch", 12, 5.0, "rival");
  ASSERT_EQ(Cli(folder_, {"add", std::to_string(watch), "20", "--margin", "4"}).code, 0);
  ASSERT_TRUE(WaitFor([&] { return Ended(watch); }, 40s));
  OpenAttachedAsTheProgramDoes();
  ASSERT_TRUE(RunUntil([&] { return !told().empty(); }, 15s)) << TempFolder::Read(log);
  std::this_thread::sleep_for(500ms);
  RunUntil([] { return false; }, 500ms);
  ASSERT_EQ(told().size(), 1u) << TempFolder::Read(log);
  EXPECT_NE(told()[0].find("Bid of 20.00 placed on " + name("Pocket watch", watch)), std::string::npos) << told()[0];
  EXPECT_NE(told()[0].find(name("Pocket watch", watch) + " is yours at US $"), std::string::npos) << told()[0];
  CloseWindow();

  OpenAttachedAsTheProgramDoes();
  ASSERT_TRUE(RunUntil([&] { return frame_->List().Link().Connected(); }, 10s));
  RunUntil([] { return false; }, 1500ms);
  EXPECT_EQ(told().size(), 1u) << "nothing happened since";
  CloseWindow();

  engine->Signal(SIGTERM);
  ASSERT_TRUE(engine->WaitForExit(10s));
  engine = StartEngine();
  const std::uint32_t lamp = site_->AddAuction("Lamp", 12, 5.0, "rival");
  ASSERT_EQ(Cli(folder_, {"add", std::to_string(lamp), "20", "--margin", "4"}).code, 0);
  ASSERT_TRUE(WaitFor([&] { return Ended(lamp); }, 40s));
  OpenAttachedAsTheProgramDoes();
  ASSERT_TRUE(RunUntil([&] { return told().size() == 2; }, 15s)) << TempFolder::Read(log);
  EXPECT_NE(told()[1].find(name("Lamp", lamp) + " is yours at US $"), std::string::npos) << told()[1];
  EXPECT_EQ(told()[1].find("Pocket watch"), std::string::npos) << "told once: " << told()[1];
}

// "Keep sniping when Quorrel is closed" turned on while the window runs
// the engine itself: the bids go to quorrel-engine at once, the window
// becomes its client, and closing it asks nothing and leaves the engine
// running.
TEST_F(AttachTest, KeepSnipingHandsTheBidsOverAtOnce) {
  const std::uint32_t item = site_->AddAuction("Lamp", 3600, 5.0, "rival");
  OpenWindowWithItsOwnEngine();
  Bid bid;
  bid.SetItem(item);
  bid.SetMaxBid(20.0f);
  frame_->List().AddBid(bid, true);
  ASSERT_TRUE(PumpUntil([&] { return Shows(item); }, 10s));
  ASSERT_FALSE(frame_->List().Link().RunsOnItsOwn());

  frame_->SetKeepSniping(true);
  ASSERT_TRUE(frame_->List().Link().RunsOnItsOwn());
  const int pid = EnginePid();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(PumpUntil([&] { return frame_->List().Link().Connected() && Shows(item); }, 10s));
  EXPECT_NE(EngineList().find(std::to_string(item)), std::string::npos);
  EXPECT_NE(TempFolder::Read(folder_.PathOf("quorrel.xml")).find("<keep_sniping>true<"), std::string::npos);

  EXPECT_FALSE(frame_->DueQuestion());
  wxWindow* const closed = frame_;
  EXPECT_TRUE(frame_->Close(false)) << "closing is not held back";
  frame_ = nullptr;
  wxTheApp->ProcessPendingEvents();
  wxTheApp->ProcessIdle();  // the window goes, and its link with it
  EXPECT_EQ(wxTopLevelWindows.IndexOf(closed), wxNOT_FOUND);
  EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].message;
  EXPECT_EQ(Cli(folder_, {"list"}).code, 0) << "the engine goes on";

  // Turned off while attached: the engine goes on, and the user is told so.
  OpenWindow();
  ASSERT_TRUE(PumpUntil([&] { return frame_->List().Link().Connected(); }, 10s));
  frame_->keepSniping = true;
  frame_->SetKeepSniping(false);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].message, MainFrame::kEngineGoesOn);
  EXPECT_TRUE(frame_->List().Link().Connected());
  EXPECT_EQ(Cli(folder_, {"list"}).code, 0) << "the engine goes on";
  StopEngine(pid);
}

// Turned on with a bid due within the guard: the window keeps its engine
// until that bid is placed, then hands over; the bid is committed once, in
// the design window, and the engine has the other bid.
TEST_F(AttachTest, KeepSnipingWaitsForADueBidAndPlacesItOnce) {
  const std::int64_t end = site_->SiteNow() + 25;
  const std::uint32_t due = site_->AddAuction("Clock", end - site_->SiteNow(), 5.0, "rival");
  const std::uint32_t later = site_->AddAuction("Lamp", 3600, 5.0, "rival");
  OpenWindowWithItsOwnEngine();
  frame_->handOverGuardSeconds = 30;
  for (const auto& [item, margin] : {std::pair{due, 4}, std::pair{later, 20}}) {
    Bid bid;
    bid.SetItem(item);
    bid.SetMaxBid(20.0f);
    bid.SetMargin(margin);
    frame_->List().AddBid(bid, true);
  }
  ASSERT_TRUE(PumpUntil([&] { return frame_->List().Shown().rows.size() == 2 && frame_->List().Shown().rows[0].secondsLeft > 0 && frame_->List().Shown().rows[1].secondsLeft > 0; }, 10s));

  frame_->SetKeepSniping(true);
  EXPECT_FALSE(frame_->List().Link().RunsOnItsOwn()) << "a placement is never cut in two";
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].message, MainFrame::kHandOverWaits);

  ASSERT_TRUE(YieldUntil([&] { return frame_->List().Link().RunsOnItsOwn(); }, 60s));
  const int pid = EnginePid();
  EXPECT_GT(pid, 0);
  EXPECT_TRUE(PumpUntil([&] { return frame_->List().Link().Connected() && Shows(later); }, 10s));
  EXPECT_NE(EngineList().find(std::to_string(later)), std::string::npos);
  std::this_thread::sleep_for(2s);  // a second commit would come now
  const auto commits = Logged("/ws/AcceptBid");
  ASSERT_EQ(commits.size(), 1u);
  const double late = (LocalMs(commits[0]) - (end - 4) * 1000) / 1000.0;
  EXPECT_GE(late, -2.0);
  EXPECT_LE(late, 1.0);
  StopEngine(pid);
}

// A link of the window's beside it, which records what it would show.
struct SecondWindow : EngineLinkObserver {
  void EngineChanged() override {}
  void BidEventHappened(const BidEvent&) override {}
};

// An engine's box is shown by one window however many are attached, and a
// quorrel-cli watching does not take it; one that came while no window
// was attached is shown by the next that attaches.
TEST_F(AttachTest, AnEnginesBoxIsShownOnceByOneWindow) {
  auto engine = StartEngine();
  EngineConnection watcher;  // attached throughout, never claims
  std::string problem;
  ASSERT_TRUE(watcher.OpenLocal(SocketPath(), problem) && watcher.Hello("test", problem)) << problem;
  const auto verify = [&] {
    ASSERT_TRUE(watcher.Call({{"command", "verify"}}, problem)) << problem;
    for (;;) {
      auto message = watcher.Receive(30'000, problem);
      ASSERT_TRUE(message) << problem;
      if (message->value("event", "") == "notice") return;
    }
  };
  verify();

  OpenWindow();
  ASSERT_TRUE(PumpUntil([&] { return BoxesSaying("Account: ") == 1; }, 20s)) << boxes_.boxes.size();

  SecondWindow observer;
  RecordingUserInterface secondBoxes;
  RemoteEngineLink second(SocketPath(), services_->servers, secondBoxes, observer);
  ASSERT_TRUE(WaitFor([&] { return second.Connected(); }, 10s));
  verify();
  ASSERT_TRUE(PumpUntil([&] { return BoxesSaying("Account: ") + secondBoxes.Boxes().size() >= 2; }, 20s));
  PumpUntil([] { return false; }, 1500ms);  // time for a second showing, which must not come
  EXPECT_EQ(BoxesSaying("Account: ") + secondBoxes.Boxes().size(), 2u);
  second.Stop();
}

// Attached, the window shows the desktop notifications of the engine's
// bids, as it does of its own: the engine sends none while it is there.
TEST_F(AttachTest, TheWindowShowsTheEnginesNotifications) {
  PrivateBus session(false);
  const std::string log = folder_.PathOf("notifications.log");
  ASSERT_TRUE(session.Mock("notification_daemon", "org.freedesktop.Notifications", false, log));
  const std::string before = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", session.Address().c_str(), 1);
  struct Restore {
    std::string address;
    ~Restore() { address.empty() ? ::unsetenv("DBUS_SESSION_BUS_ADDRESS") : ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1); }
  } restore{before};
  auto engine = StartEngine();  // on no bus of its own
  OpenWindow();
  ASSERT_TRUE(PumpUntil([&] { return frame_->List().Link().Connected(); }, 10s));
  const std::uint32_t item = site_->AddAuction("Pocket watch", 12, 5.0, "rival");
  ASSERT_EQ(Cli(folder_, {"add", std::to_string(item), "20", "--margin", "4"}).code, 0);
  const std::string won = "\"Auction won\" \"Pocket watch (item " + std::to_string(item) + ") is yours at US $";
  EXPECT_TRUE(PumpUntil([&] { return TempFolder::Read(log).find(won) != std::string::npos; }, 60s))
      << TempFolder::Read(log);
}

}  // namespace

#include "app/BidListView.h"
#include "app/MainFrame.h"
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
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <wx/app.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

namespace {

using namespace engine_process;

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
    EXPECT_TRUE(WaitFor([&] {
      std::string problem;
      EngineConnection probe;
      return probe.OpenLocal(SocketPath(), problem);
    }, 20s)) << engine->Err();
    return engine;
  }

  void OpenWindow() {
    services_ = std::make_unique<Services>(DataPaths(folder_.PathOf("quorrel")));
    const std::string socket = SocketPath();
    frame_ = new MainFrame(*services_, [this, socket](EngineLinkObserver& observer) {
      return std::make_unique<RemoteEngineLink>(socket, services_->servers, services_->ui, observer);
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

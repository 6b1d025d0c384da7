// The main window's tray icon on a desktop whose panel runs a
// StatusNotifierWatcher, mocked on a session bus of the test's own; the
// panel's calls come from gdbus, a process of its own, as a panel's would.
#include "app/DisplayServer.h"
#include "app/MainFrame.h"
#include "app/OptionsDialog.h"
#include "app/Services.h"
#include "support/PrivateBus.h"
#include "support/ProgramFolder.h"
#include "support/TempFolder.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <wx/checkbox.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class TrayWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.Address().c_str(), 1);
    PrepareProgramFolder(folder_);
    ASSERT_TRUE(bus_.Mock(std::string(QUORREL_TEST_DIR) + "/app/sni_watcher.py", "org.kde.StatusNotifierWatcher",
                          false, folder_.PathOf("watcher.log")));
    services_ = std::make_unique<Services>(DataPaths(folder_.PathOf("quorrel")));
    frame_ = new MainFrame(*services_);
    ASSERT_TRUE(frame_->Initialize());
    frame_->Show();
  }
  void TearDown() override {
    delete frame_;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      wxTheApp->ProcessPendingEvents();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
  }

  // As the window manager tells it; Xvfb alone has none.
  void Minimise() {
    wxIconizeEvent event(frame_->GetId(), true);
    event.SetEventObject(frame_);
    frame_->ProcessWindowEvent(event);
  }

  // The item's bus name, as the watcher was given it.
  std::string ItemName() const {
    const std::string calls = bus_.Call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                        "org.freedesktop.DBus.Mock.GetMethodCalls", "RegisterStatusNotifierItem");
    const std::size_t at = calls.find("<':");
    if (at == std::string::npos) return {};
    return calls.substr(at + 2, calls.find('\'', at + 3) - at - 2);
  }

  // A panel's call, answered while this thread's loop runs.
  bool PanelCalls(const std::string& path, const std::string& method, const std::string& arguments) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const std::string command = "exec timeout 10 gdbus call --address '" + bus_.Address() + "' --dest " +
                                  ItemName() + " --object-path " + path + " --method " + method + " " + arguments +
                                  " >/dev/null";
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = -1;
    RunUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 15s);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  TempFolder folder_;
  PrivateBus bus_{false};
  std::unique_ptr<Services> services_;
  MainFrame* frame_ = nullptr;
};

// With the watcher's item there is a tray: minimising hides the window,
// a click on the item and the menu's "Restore" bring it back, the menu's
// "Exit" closes it.
TEST_F(TrayWindowTest, ItemRestoresAndExits) {
  ASSERT_TRUE(frame_->minimizeToTray);
  ASSERT_TRUE(RunUntil([&] { return frame_->HasTrayIcon(); }, 10s)) << "the watcher took the item";
  ASSERT_FALSE(ItemName().empty());

  Minimise();
  ASSERT_TRUE(RunUntil([&] { return !frame_->IsShown(); }, 5s)) << "gone to the tray";
  ASSERT_TRUE(PanelCalls("/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "0 0"));
  EXPECT_TRUE(RunUntil([&] { return frame_->IsShown(); }, 5s)) << "a click restores";

  Minimise();
  ASSERT_TRUE(RunUntil([&] { return !frame_->IsShown(); }, 5s));
  ASSERT_TRUE(PanelCalls("/MenuBar", "com.canonical.dbusmenu.Event", "1 clicked '<0>' 0"));
  EXPECT_TRUE(RunUntil([&] { return frame_->IsShown(); }, 5s)) << "Restore";

  // Not passed on, so that the fixture keeps its window (Exit asks as
  // File > Quit does, and with no bid due closes without a veto).
  bool closing = false;
  frame_->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
    closing = true;
    if (event.CanVeto()) event.Veto();
  });
  ASSERT_TRUE(PanelCalls("/MenuBar", "com.canonical.dbusmenu.Event", "3 clicked '<0>' 0"));
  EXPECT_TRUE(RunUntil([&] { return closing; }, 5s)) << "Exit";
}

// The option is offered where a tray can be: with a watcher; without one
// on X11 only, where an older tray may come later. Under Wayland without a
// watcher there is nothing to minimise to.
TEST_F(TrayWindowTest, OptionOfferedWhereATrayCanBe) {
  const auto offered = [&] {
    bool enabled = false;
  wxTheApp->CallAfter([&] {
    auto* dialog = OpenDialog<OptionsDialog>();
    ASSERT_NE(dialog, nullptr);
    enabled = Control<wxCheckBox>(dialog, OptionsDialog::kTrayId)->IsEnabled();
    Click(dialog->FindWindow(wxID_CANCEL));
    });
    wxCommandEvent command(wxEVT_MENU, MainFrame::kOptions);
    frame_->ProcessWindowEvent(command);
    return enabled;
  };
  EXPECT_TRUE(offered()) << "with a watcher";
  bus_.StopMocks();
  ASSERT_TRUE(RunUntil([&] { return !frame_->HasTrayIcon(); }, 10s));
  EXPECT_EQ(offered(), DisplayServer::IsX11()) << "without one";
}

}  // namespace

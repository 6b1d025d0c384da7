// quorrel-engine: the sniper without a window. It finds, locks and reads
// the same files as quorrel, listens on the bid list's local socket for
// the window and quorrel-cli, keeps the computer awake while a bid is due,
// and ends, saving the list, on SIGTERM or SIGINT. The main thread runs
// GLib's loop, for the signals, logind and the desktop's notifications; the
// engine and the socket have threads of their own.
#include "power/SleepInhibitor.h"
#include "bids/ListLayout.h"
#include "bids/SettingsExtras.h"
#include "engine/HistoryLog.h"
#include "engine/SnipeEngine.h"
#include "net/HttpClient.h"
#include "net/LocalClock.h"
#include "net/SiteTimeParser.h"
#include "service/Bridge.h"
#include "service/EngineFiles.h"
#include "service/EngineServer.h"
#include "service/ServiceUserInterface.h"
#include "service/SocketPlace.h"
#include "service/UnattendedNotifier.h"
#include "site/DataPaths.h"
#include "site/ServerList.h"
#include "store/FileDescriptor.h"
#include "store/ProgramSettings.h"
#include "store/XmlDocument.h"

#include <glib-unix.h>
#include <glib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/file.h>

namespace {

// Printed on standard output for --help, and on standard error for a bad argument.
constexpr const char* kUsage =
    "Usage: quorrel-engine [--bridge]\n"
    "Runs Quorrel's sniper without a window, for the bid list quorrel would use.\n"
    "  --bridge   join standard input and output to the running engine's socket\n"
    "             (what quorrel-cli --connect runs through ssh)\n";

// The engine's observer is needed before the server that listens to it.
class Relay : public EngineObserver {
 public:
  // Atomic because the engine reports from its own thread while the main thread sets and clears
  // it; null before Listen and after Stop, when changes go nowhere.
  std::atomic<EngineObserver*> to{nullptr};
  void EngineChanged() override {
    if (EngineObserver* observer = to.load()) observer->EngineChanged();
  }
};

// The wall clock at a local-clock time, for what logind shows.
std::string WallClock(std::int64_t at, std::int64_t now) {
  // `at` and `now` are local-clock microseconds, so their difference in whole seconds is added to
  // the wall time: a bid 90.7 s ahead shows 90 s from now.
  const std::time_t when = std::time(nullptr) + static_cast<std::time_t>((at - now) / 1'000'000);
  std::tm local{};
  localtime_r(&when, &local);
  char text[16];
  // "HH:MM:SS" is 8 characters and the terminating NUL, well within 16.
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

int Fail(const std::string& problem) {
  std::fprintf(stderr, "quorrel-engine: %s\n", problem.c_str());
  // Exit code 1 for every failure to run.
  return 1;
}

}  // namespace

namespace {
int RunEngine(DataPaths& paths, const std::string& socketPath) {
  std::string problem;
  // Not fatal: the engine runs on, but without saving.
  if (!paths.CreateFolders(&problem)) {
    std::fprintf(stderr, "quorrel-engine: Error: Can't create the folder %s. Bids and settings will not be saved.\n",
                 problem.c_str());
  }
  if (!SocketPlace::PrepareFolder(problem)) return Fail(problem);
  // The socket's lock first: a second engine of this list learns so at once.
  FileDescriptor socketLock(
      ::open(SocketPlace::LockPath(paths.DataFolder()).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  // socketLock lives until RunEngine returns, and the lock with it.
  if (socketLock.get() < 0) return Fail("Can't open " + SocketPlace::LockPath(paths.DataFolder()) + ": " + std::strerror(errno));
  // LOCK_NB: a second engine fails at once instead of waiting for the first to end.
  if (::flock(socketLock.get(), LOCK_EX | LOCK_NB) != 0) {
    return Fail("An engine runs already for this bid list (" + paths.DataFolder() + "); its socket is " + socketPath + ".");
  }
  std::vector<std::unique_ptr<DataFolderLock>> locks;
  // Five seconds allow for a copy that is still ending.
  if (!EngineFiles::ClaimFolders(paths, std::chrono::seconds(5), locks, problem)) return Fail(problem);
  const std::string unlocked = EngineFiles::UnlockedNotice(locks);
  // The engine runs on unlocked; the notice is all that is done.
  if (!unlocked.empty()) std::fprintf(stderr, "quorrel-engine: %s\n", unlocked.c_str());

  ProgramSettings settings;
  XmlDocument document;
  // Settings are read only from a loadable file with a "quorrel" root; otherwise the defaults
  // stand.
  if (document.Load(paths.PathOf(DataPaths::SettingsFileName)) && document.FindElement("quorrel")) {
    ReadSettings(document, settings);
    // Read only to get through ReadSettingsExtras, then dropped.
    ListLayout layout;  // the window's alone
    ReadSettingsExtras(document, settings, layout);
  }
  ServiceUserInterface ui;
  ServerList servers(paths.PathOf(DataPaths::ServersFileName), paths.DataFolder());
  SiteTimeParser times;
  times.SetTimeOffset(settings.timeOffset);
  SystemClock clock;
  HttpClient client(ui);
  // Handed to the engine now and pointed at the server once it listens.
  Relay relay;
  SnipeEngine engine(client, ui, times, clock, paths.PathOf(DataPaths::BidsFileName), relay);
  engine.SetLogsFolder(paths.LogsFolder());
  engine.KeepHistory(paths.LogsFolder() + HistoryLog::kFileName);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::once_flag startOnce;
  std::atomic<bool> started{false};
  // call_once makes every caller, this function or a client through EngineServer, start the engine
  // at most once; `started` answers the server's question.
  const auto start = [&] {
    std::call_once(startOnce, [&] {
      engine.Start();
      started = true;
    });
  };
  EngineServer server({engine, paths, servers, client, ui, QUORREL_VERSION, start,
                       [&started] { return started.load(); }, [loop] { g_main_loop_quit(loop); }});
  ui.notice = [&server](const std::string& text) { server.Notice(text); };
  ui.report = [&server](const std::string& cause, const std::string& page) { server.Report(cause, page); };
  // The callback counts the clients that show notifications themselves.
  UnattendedNotifier notifier(engine, settings.notifications, [&server] { return server.NotifyingClients() > 0; });
  engine.hooks.bidEvent = [&server, &notifier](const BidEvent& event) {
    server.BidEventSeen(event);
    notifier.Seen(event);
  };

  // Loaded before listening, so no client sees the engine before its list and account are in.
  const EngineFiles::Loaded loaded = EngineFiles::Load(engine, paths, servers);
  if (!loaded.accountRead) ui.ShowErrorBox("Error: Can't load account settings.");
  if (!loaded.bidFileProblem.empty()) ui.ShowErrorBox(loaded.bidFileProblem);
  if (!server.Listen(socketPath, problem)) {
    // The loop is freed on this early return too.
    g_main_loop_unref(loop);
    return Fail(problem);
  }
  // Set only after Listen succeeds, so no change reaches a server that is not listening.
  relay.to = &server;
  server.Start();
  // The site is read only once there is an account to read it with.
  if (loaded.accountRead && loaded.accountComplete) {
    start();
  } else {
    // The engine still listens, so a client can supply the account and start it.
    std::fprintf(stderr, "quorrel-engine: no complete account yet: set one with quorrel-cli or the window.\n");
  }

  const auto quit = +[](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_CONTINUE;
  };
  const guint term = g_unix_signal_add(SIGTERM, quit, loop);
  const guint interrupt = g_unix_signal_add(SIGINT, quit, loop);
  // A client that closes its end then makes a write fail with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  // Everything the timer needs, behind one pointer; it lives on this stack until the timer is
  // removed.
  struct KeepAwake {
    SnipeEngine& engine;
    SystemClock& clock;
    bool wanted;
    SleepInhibitor inhibitor;
  } awake{engine, clock, settings.keepAwake,
          SleepInhibitor({[](const std::string& error) {
                            std::fprintf(stderr, "quorrel-engine: Can't keep the computer awake while a bid is due: %s\n",
                                         error.c_str());
                          },
                          [&engine] { engine.Woke(); },
                          // The history tells which bids the sleep misses; the sleep goes on once it does.
                          [&engine](std::function<void()> done) {
                            // On the heap because `done` must outlive this call; the idle callback
                            // takes ownership and deletes it.
                            auto* letSleep = new std::function<void()>(std::move(done));
                            engine.Sleeping([letSleep](std::vector<SleepMiss>) {
                              // g_idle_add runs `done` on the main loop's thread, whatever thread
                              // Sleeping calls back on.
                              g_idle_add(+[](gpointer data) -> gboolean {
                                std::unique_ptr<std::function<void()>> call(static_cast<std::function<void()>*>(data));
                                (*call)();
                                // Removed after one run, so `done` is called exactly once.
                                return G_SOURCE_REMOVE;
                              }, letSleep);
                            });
                          },
                          [](const std::string& cause) {
                            std::fprintf(stderr, "quorrel-engine: Closing the lid may still suspend the computer: %s\n",
                                         cause.c_str());
                          }})};
  // Once a second, the hold follows the next due bid, or is dropped.
  const guint tick = g_timeout_add(
      1000,
      +[](gpointer data) -> gboolean {
        auto& state = *static_cast<KeepAwake*>(data);
        const auto& due = state.engine.Snapshot()->due;
        // Released when keeping awake is off in the settings or no bid is due.
        if (!state.wanted || !due) {
          state.inhibitor.Release();
        } else {
          state.inhibitor.Hold("Bid on item " + std::to_string(due->item) + " due at " +
                               WallClock(due->moment, state.clock.NowMicros()));
        }
        return G_SOURCE_CONTINUE;
      },
      &awake);

  // Blocks until a signal or the server ends the loop.
  g_main_loop_run(loop);

  // The sources go before the data they point at (awake, loop) leaves scope.
  g_source_remove(tick);
  g_source_remove(term);
  g_source_remove(interrupt);
  // The server stops first, then the relay is cleared, so changes made while the engine stops
  // reach no stopped server.
  server.Stop();
  relay.to = nullptr;
  engine.Stop();
  g_main_loop_unref(loop);
  return 0;
}
}  // namespace


int main(int argc, char** argv) {
  bool bridge = false;
  // --version and --help answer at once; any other unknown argument ends with the usage and exit
  // code 2.
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--bridge") {
      bridge = true;
    } else if (argument == "--version") {
      std::printf("quorrel-engine %s\n", QUORREL_VERSION);
      return 0;
    } else if (argument == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  DataPaths paths = DataPaths::ForRunningProgram();
  // Bridge and engine derive the socket from the same data folder, so the bridge finds that user's
  // engine.
  const std::string socketPath = SocketPlace::SocketPath(paths.DataFolder());
  // The bridge neither locks nor reads the files: it only joins standard input and output to the
  // socket.
  if (bridge) return RunBridge(socketPath);
  return RunEngine(paths, socketPath);
}


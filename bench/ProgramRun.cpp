/*
 * Builds a throwaway program folder in the temp directory, named by the label and this process's
 * pid, and fills it with a servers.xml redirected to the practice site, an account, settings and a
 * bid file. It then forks the program and the engine with HOME and the XDG folders pointing into
 * that folder. Start and StartEngine keep the child pids, which Stop, StopEngine and Running reap
 * through waitpid. The destructor ends any child still running before it removes the folder. The
 * engine's socket path is worked out here with the engine's own naming, so that clients can reach
 * it.
 */
#include "ProgramRun.h"

#include "BenchSupport.h"
#include "PracticeSite.h"
#include "service/EngineConnection.h"
#include "service/SocketPlace.h"
#include "site/DataPaths.h"
#include "bids/ListLayout.h"
#include "site/Account.h"
#include "site/AccountFile.h"
#include "site/ServerList.h"
#include "store/BidFile.h"
#include "store/ProgramSettings.h"
#include "store/XmlDocument.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

ProgramRun::ProgramRun(const std::string& program, const std::string& label) : program_(program) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("quorrel-" + label + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder / "run");
  // "run" becomes the children's XDG_RUNTIME_DIR, which the XDG base directory spec expects to be
  // accessible to its owner alone.
  std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all);
  folder_ = folder.string() + "/";
}

namespace {
// SIGTERM, then at most 30 s; see Stop.
int End(pid_t& pid) {
  // A pid of 0 or below means nothing was started or the child was already reaped.
  if (pid <= 0) return -1;
  kill(pid, SIGTERM);
  int status = 0;
  // 300 polls of 100 ms make the 30 s; WNOHANG lets the loop give up. An ending by signal reports
  // 128 + its number, e.g. 143 for SIGTERM (15).
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Still alive after 30 s: SIGKILL and a blocking wait, so that no zombie is left; -1 reports the
  // timeout.
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  pid = -1;
  return -1;
}
}  // namespace

ProgramRun::~ProgramRun() {
  // Both children are ended before the folder goes, since they write their logs and files into it.
  if (pid_ > 0) Stop();
  if (engine_ > 0) StopEngine();
  // QUORREL_BENCH_KEEP=1 keeps the run's folder (its history and logs) to
  // look into a figure.
  if (const char* keep = std::getenv("QUORREL_BENCH_KEEP"); keep != nullptr && std::string(keep) == "1") {
    std::fprintf(stderr, "kept %s\n", folder_.c_str());
    return;
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool ProgramRun::Prepare(const PracticeSite& site, const BidList& bids, const std::string& location) {
  std::error_code error;
  std::filesystem::copy_file(program_, folder_ + "quorrel",
                             std::filesystem::copy_options::overwrite_existing, error);
  if (error) return false;
  std::string servers = ReadWholeFile(QUORREL_SHIPPED_SERVERS);
  const std::pair<std::string, std::string> moves[] = {
      {"127.0.0.1:8480", site.Host()},
      {"127.0.0.1:8443", site.TlsHost()},
      {"practice-tls/ca.pem", QUORREL_PRACTICE_TLS "/ca.pem"}};
  for (const auto& [from, to] : moves) {
    // Searching resumes after the inserted text, so a replacement that contains its own `from` is
    // not found again in an endless loop.
    for (std::size_t at = 0; (at = servers.find(from, at)) != std::string::npos; at += to.size()) {
      servers.replace(at, from.size(), to);
    }
  }
  std::ofstream(folder_ + "servers.xml") << servers;
  Account account;
  // The account is checked against the rewritten server list, which is why that file is written
  // first.
  if (!account.SetAccount(ServerList(folder_ + "servers.xml"), "sniper", "pw", location)) return false;
  account.SetVerified(true);
  if (!SaveAccountFile(folder_ + "account.cfg", account)) return false;
  ProgramSettings settings;
  settings.checkUpdates = false;
  settings.loadAutomatically = false;
  XmlDocument document;
  document.AddElement("quorrel");
  WriteSettings(document, settings);
  WriteListLayout(document, ListLayout());
  // With &&, the bid file is not written when quorrel.xml fails to save.
  return document.Save(folder_ + "quorrel.xml") && SaveBidFile(folder_ + "bids.xml", bids);
}

pid_t ProgramRun::Spawn(const std::string& path) const {
  const pid_t pid = fork();
  // In the child only; a failed fork returns -1, which callers treat as not started.
  if (pid == 0) {
    setenv("HOME", folder_.c_str(), 1);
    // The one-copy lock and the engine's socket of this run alone, beside
    // no file of the program's.
    setenv("XDG_RUNTIME_DIR", (folder_ + "run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ + ".config").c_str(), 1);
    setenv("QUORREL_TIMING_LOG", (folder_ + "timing.log").c_str(), 1);
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    // _exit skips the parent's atexit handlers and stream flushes in the copy; 127 marks an exec
    // that failed.
    _exit(127);
  }
  return pid;
}

bool ProgramRun::Start() {
  startedMs_ = WallMilliseconds();
  pid_ = Spawn(folder_ + "quorrel");
  return pid_ > 0;
}

bool ProgramRun::StartEngine(const std::string& engine) {
  std::error_code error;
  std::filesystem::copy_file(engine, folder_ + "quorrel-engine", std::filesystem::copy_options::overwrite_existing,
                             error);
  if (error) return false;
  engine_ = Spawn(folder_ + "quorrel-engine");
  if (engine_ <= 0) return false;
  // The socket as the engine names it, under this run's runtime folder.
  const std::string runtime = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
  setenv("XDG_RUNTIME_DIR", (folder_ + "run").c_str(), 1);
  socket_ = SocketPlace::SocketPath(DataPaths(folder_ + "quorrel-engine").DataFolder());
  runtime.empty() ? unsetenv("XDG_RUNTIME_DIR") : setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // Ready once a local connection opens, polled for up to 20 s.
  return WaitUntil([&] {
    EngineConnection probe;
    std::string problem;
    return probe.OpenLocal(socket_, problem);
  }, 20000);
}

int ProgramRun::StopEngine() { return End(engine_); }

bool ProgramRun::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // A result other than the pid, such as 0 while the child still runs, counts as running.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  pid_ = -1;
  return false;
}

int ProgramRun::Stop() { return End(pid_); }

long ProgramRun::ResidentKilobytes() const {
  if (pid_ <= 0) return 0;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    // /proc gives the figure in kB after the label; atol skips the spaces and stops at " kB".
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

std::vector<std::string> ProgramRun::TimingLines() const { return ReadLines(folder_ + "timing.log"); }

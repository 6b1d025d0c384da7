#pragma once

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// quorrel-engine and quorrel-cli copied into a test's folder, which makes
// it their program folder (portable, beside the servers.xml the test
// writes), run with a runtime folder of the test's own and neither a
// display nor a session bus.
namespace engine_process {

using namespace std::chrono_literals;

inline std::string RuntimeFolder(const TempFolder& folder) { return folder.PathOf("run"); }

// The environment of the programs, and of the test itself, so that both
// compute the same socket.
inline void PrepareFolder(const TempFolder& folder) {
  for (const char* program : {QUORREL_ENGINE, QUORREL_CLI}) {
    const std::string copy = folder.PathOf(std::filesystem::path(program).filename().string());
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all | std::filesystem::perms::others_exec |
                                           std::filesystem::perms::group_exec);
  }
  std::filesystem::create_directories(RuntimeFolder(folder));
  ::setenv("XDG_RUNTIME_DIR", RuntimeFolder(folder).c_str(), 1);
}

inline void ChildEnvironment(const std::string& folder) {
  ::setenv("HOME", folder.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (folder + "run").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (folder + ".config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (folder + ".local").c_str(), 1);
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) ::unsetenv(name);
  // What GLib would otherwise try to start a session bus with.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

// A process of the test's, killed if it is still running at the end.
// `program` is in the folder, unless it is an absolute path.
class Process {
 public:
  // `wrapper` goes before the program (setpriv and its options).
  Process(const std::string& folder, const std::string& program, const std::vector<std::string>& arguments,
          const std::vector<std::string>& wrapper = {}) {
    outPath_ = folder + "out-" + std::to_string(++Counter());
    errPath_ = outPath_ + ".err";
    pid_ = ::fork();
    if (pid_ == 0) {
      ChildEnvironment(folder);
      const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      const int nothing = ::open("/dev/null", O_RDONLY);
      ::dup2(nothing, STDIN_FILENO);
      std::vector<std::string> words = wrapper;
      words.push_back(program[0] == '/' ? program : folder + program);
      words.insert(words.end(), arguments.begin(), arguments.end());
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~Process() {
    if (pid_ > 0 && !exit_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  std::optional<int> WaitForExit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!exit_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else if (std::chrono::steady_clock::now() > end) {
        break;
      } else {
        std::this_thread::sleep_for(5ms);
      }
    }
    return exit_;
  }
  void Signal(int signal) { ::kill(pid_, signal); }
  std::string Out() const { return TempFolder::Read(outPath_); }
  std::string Err() const { return TempFolder::Read(errPath_); }
  // Where each of its threads is, for a failure that finds it still
  // running but not doing what was asked.
  std::string Threads() const {
    std::string where;
    std::error_code ignored;
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
      const std::string folder = task.path().string() + "/";
      std::string stat = TempFolder::Read(folder + "stat");
      if (!stat.empty() && stat.back() == '\n') stat.pop_back();
      where += "\n  " + stat + " wchan " + TempFolder::Read(folder + "wchan");
    }
    return where.empty() ? std::string(" (not running)") : where;
  }

 private:
  static int& Counter() {
    static int counter = 0;
    return counter;
  }
  pid_t pid_ = -1;
  std::optional<int> exit_;
  std::string outPath_, errPath_;
};

struct Result {
  std::optional<int> code;
  std::string out, err;
};

// quorrel-cli with `arguments`, to its end.
inline Result Cli(const TempFolder& folder, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& wrapper = {}) {
  Process cli(folder.Folder(), "quorrel-cli", arguments, wrapper);
  Result result;
  result.code = cli.WaitForExit(60s);
  result.out = cli.Out();
  result.err = cli.Err();
  return result;
}

inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace engine_process

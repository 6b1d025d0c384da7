// quorrel-cli account and verify against quorrel-engine and the practice
// site: the password comes from standard input or from the terminal with
// its echo off, never from an argument; the engine keeps it (here, with no
// session bus, in account.cfg).
#include "service/EngineConnection.h"
#include "service/EngineProcess.h"
#include "service/SocketPlace.h"
#include "site/Account.h"
#include "site/AccountFile.h"
#include "site/ServerList.h"
#include "support/PracticeSiteFixture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <termios.h>

namespace {

using namespace engine_process;
using nlohmann::json;

// Starts an engine in the fixture's folder for each test and waits until its socket accepts a
// connection, so every command line run finds an engine already listening.
class CliAccountTest : public PracticeSiteFixture {
 protected:
  void SetUp() override {
    PracticeSiteFixture::SetUp();
    PrepareFolder(folder_);
    engine_ = std::make_unique<Process>(folder_.Folder(), "quorrel-engine", std::vector<std::string>{});
    // Polls for up to 20 seconds. On failure the message carries the engine's error and output and
    // its exit code, or -1 when none is available.
    ASSERT_TRUE(WaitFor([&] {
      std::string problem;
      EngineConnection probe;
      return probe.OpenLocal(SocketPlace::SocketPath(folder_.Folder()), problem);
    }, 20s)) << engine_->Err() << "/" << engine_->Out() << "/exit " << engine_->WaitForExit(0ms).value_or(-1);
  }
  // Clears the input variable so no password stays in the environment for later tests, and
  // releases the engine before the base fixture's own teardown.
  void TearDown() override {
    ::unsetenv("QUORREL_TEST_INPUT");
    engine_.reset();
    PracticeSiteFixture::TearDown();
  }

  // quorrel-cli with `input` on its standard input, through a pipe.
  Result WithInput(const std::vector<std::string>& arguments, const std::string& input) {
    ::setenv("QUORREL_TEST_INPUT", input.c_str(), 1);
    // printf %s writes the input unchanged, adding no newline and interpreting no escapes in it,
    // into a pipe to the wrapped command, "$0" with its "$@" arguments.
    return Cli(folder_, arguments, {"sh", "-c", "printf %s \"$QUORREL_TEST_INPUT\" | \"$0\" \"$@\""});
  }
  // Reads account.cfg as the engine left it, resolving locations through the fixture's servers
  // file. It gives nullopt when the file does not load.
  std::optional<Account> Stored() const {
    Account account;
    if (!LoadAccountFile(folder_.PathOf("account.cfg"), ServerList(serversPath_), account)) return std::nullopt;
    return account;
  }

  std::unique_ptr<Process> engine_;
};

// Set from a pipe, kept by the engine and verified against the site; the
// verification's box is the command line's, so no window shows it later.
// What is refused leaves the account as it was.
TEST_F(CliAccountTest, SetFromStandardInputVerifiedAndKeptThroughRefusals) {
  // The input ends in "\r\n", yet the stored password is "s3cret word": the line ending is dropped
  // and the inner space kept.
  const Result set = WithInput({"account", "sniper", "--location", "USA"}, "s3cret word\r\n");
  ASSERT_EQ(set.code, std::optional<int>(0)) << set.err;
  EXPECT_NE(set.out.find("sniper at USA"), std::string::npos) << set.out;
  auto stored = Stored();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->UserId(), "sniper");
  EXPECT_EQ(stored->Password(), "s3cret word");

  const Result verified = Cli(folder_, {"verify"});
  EXPECT_EQ(verified.code, std::optional<int>(0)) << verified.err;
  EXPECT_EQ(verified.out, "Account: Verified\n");
  // Connects as the window would, saying hello as "quorrel". The first message is the state, and
  // its empty pending list shows the verification left nothing for a window to show.
  EngineConnection window;
  std::string problem;
  ASSERT_TRUE(window.OpenLocal(SocketPlace::SocketPath(folder_.Folder()), problem) &&
              window.Hello("quorrel", problem)) << problem;
  const auto state = window.Receive(10'000, problem);
  ASSERT_TRUE(state) << problem;
  EXPECT_TRUE((*state)["pending"].empty()) << state->dump();
  EXPECT_TRUE((*state)["account"]["verified"].get<bool>()) << state->dump();

  struct Case {
    std::vector<std::string> arguments;
    const char* input;
    int code;
    const char* said;
  };
  // Usage errors end with 2 and an unknown location with 1. The password is refused as a
  // positional argument or an option, and empty input is treated like a bare newline.
  const Case cases[] = {
      {{"account"}, "x\n", 2, "Usage:"},
      {{"account", "sniper", "s3cret"}, "x\n", 2, "never an argument"},
      {{"account", "sniper", "--password", "s3cret"}, "x\n", 2, "unknown option"},
      {{"account", "sniper"}, "", 2, "The password is empty"},
      {{"account", "sniper"}, "\n", 2, "The password is empty"},
      {{"account", "sniper", "--location", "Mars"}, "x\n", 1, "No location \"Mars\" in servers.xml; it has \"USA\""},
      {{"verify", "now"}, "", 2, "Usage:"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& word : c.arguments) line += word + " ";
    SCOPED_TRACE(line);
    const Result result = WithInput(c.arguments, c.input);
    EXPECT_EQ(result.code, std::optional<int>(c.code)) << result.err;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
  }
  // After every refused case the stored password and location are still those of the first set.
  stored = Stored();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Password(), "s3cret word");
  EXPECT_EQ(stored->Profile().name, "USA");

  // No location named: the account's own stays.
  ASSERT_EQ(WithInput({"account", "other"}, "pw2\n").code, std::optional<int>(0));
  stored = Stored();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->UserId(), "other");
  EXPECT_EQ(stored->Profile().name, "USA");
}

// At a terminal the password is asked for with the echo off, and the echo
// comes back after it, whether it was typed or the asking was interrupted.
TEST_F(CliAccountTest, TheTerminalShowsNoPasswordAndGetsItsEchoBack) {
  for (const bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted ? "Ctrl+C at the prompt" : "typed");
    int terminal = -1;
    // forkpty gives the child the pseudo-terminal as its terminal, so the command line sees a
    // terminal on standard input rather than a pipe.
    const pid_t cli = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(cli, 0);
    if (cli == 0) {
      ChildEnvironment(folder_.Folder());
      // The child runs the command line from the test folder with no password argument, so it must
      // ask at the terminal.
      const std::string program = folder_.PathOf("quorrel-cli");
      ::execl(program.c_str(), program.c_str(), "account", "hidden", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::string shown;
    // Reads the terminal in 200 ms polls for up to 20 seconds, appending everything to shown. It
    // stops early on end of file or a read error, and returns whether the condition was met.
    const auto readUntil = [&](const std::function<bool()>& done) {
      const auto end = std::chrono::steady_clock::now() + 20s;
      while (!done() && std::chrono::steady_clock::now() < end) {
        pollfd readable{terminal, POLLIN, 0};
        if (::poll(&readable, 1, 200) != 1) continue;
        char bytes[256];
        const ssize_t got = ::read(terminal, bytes, sizeof bytes);
        if (got <= 0) break;
        shown.append(bytes, static_cast<std::size_t>(got));
      }
      return done();
    };
    // The echo is checked only once the prompt is on the screen, while the command line is waiting
    // for the password.
    ASSERT_TRUE(readUntil([&] { return shown.find("Password for hidden: ") != std::string::npos; })) << shown;
    termios asking{};
    ASSERT_EQ(::tcgetattr(terminal, &asking), 0);
    EXPECT_EQ(asking.c_lflag & ECHO, 0u) << "echo on while the password is typed";
    if (interrupted) {
      ::kill(cli, SIGINT);
    } else {
      // Nine bytes: the password and the newline that ends it.
      ASSERT_EQ(::write(terminal, "typed-pw\n", 9), 9);
    }
    // Only gathers the remaining output before the wait; whether "verify" appeared is not checked.
    readUntil([&] { return shown.find("verify") != std::string::npos; });
    int status = 0;
    // Polls waitpid without blocking until the child is reaped, so status holds how it ended.
    ASSERT_TRUE(WaitFor([&] { return ::waitpid(cli, &status, WNOHANG) == cli; }, 20s));
    termios after{};
    ASSERT_EQ(::tcgetattr(terminal, &after), 0);
    // Both rounds expect the echo back after the child has ended, whether the password was typed
    // or the prompt was interrupted.
    EXPECT_NE(after.c_lflag & ECHO, 0u) << "the echo left off";
    ::close(terminal);
    // The typed password must never appear in what the terminal showed.
    EXPECT_EQ(shown.find("typed-pw"), std::string::npos) << shown;
    const auto stored = Stored();
    if (interrupted) {
      // The interrupted child must have died of SIGINT itself, so its stored account is not
      // checked.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->Password(), "typed-pw");
    }
  }
}

}  // namespace

// quorrel-cli as a process of its own: what it refuses before it asks any
// engine, and what it says of an engine it cannot work with.
#include "service/EngineProcess.h"
#include "service/SocketPlace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

using namespace engine_process;

class CliTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("servers.xml", TempFolder::Read(QUORREL_SHIPPED_SERVERS));
    PrepareFolder(folder_);
  }
  TempFolder folder_;
};

// Bad arguments and bad bid values end with usage (2) and the reason, as
// the bid dialog words it, before any engine is asked; with none running,
// good ones end with 3 and how to start one.
TEST_F(CliTest, RefusesBadArgumentsBeforeAskingAnEngine) {
  struct Case {
    std::vector<std::string> arguments;
    int code;
    const char* said;
  };
  const Case cases[] = {
      {{}, 2, "Usage:"},
      {{"frobnicate"}, 2, "unknown command"},
      {{"add", "123"}, 2, "Usage:"},
      {{"add", "0", "5"}, 2, "Illegal item number"},
      {{"add", "123", "five"}, 2, "Illegal maximum bid"},
      {{"add", "123", "-1"}, 2, "Illegal maximum bid"},
      {{"add", "123", "inf"}, 2, "Illegal maximum bid"},
      {{"add", "123", "5", "--margin", "0"}, 2, "Illegal number of seconds"},
      {{"add", "123", "5", "--margin"}, 2, "missing value"},
      {{"edit", "123", "--max", "1,5"}, 2, "Illegal maximum bid"},
      {{"delete", "none"}, 2, "Illegal item number"},
      {{"watch", "--since", "4"}, 2, "Usage:"},
      {{"add", "123", "5", "--group", "watches", "--group-wins", "0"}, 2, "Illegal number of wins"},
      {{"edit", "123", "--group-wins", "2x"}, 2, "Illegal number of wins"},
      {{"edit", "123", "--group-wins", "100"}, 2, "Illegal number of wins"},
      {{"add", "123", "5", "--margin", "8", "--group", "watches"}, 3, "quorrel-engine"},
      {{"add", "123", "5", "--group", "watches", "--group-wins", "99"}, 3, "quorrel-engine"},
      {{"list"}, 3, "No engine runs for this bid list"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& word : c.arguments) line += word + " ";
    SCOPED_TRACE(line);
    const Result result = Cli(folder_, c.arguments);
    EXPECT_EQ(result.code, std::optional<int>(c.code)) << result.err;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
  }
}

// An engine that says hello in another protocol version, or does not say
// hello at all, is refused with a message that says what is wrong.
TEST_F(CliTest, RefusesAnEngineItCannotUnderstand) {
  struct Case {
    const char* hello;
    const char* said;
  };
  const Case cases[] = {
      {R"({"type":"hello","program":"quorrel-engine","protocol":2,"version":"9.0.0.0"})" "\n",
       "The engine speaks protocol version 2, this program version 1"},
      {"220 smtp.example ESMTP\n", "not a JSON object"},
      {R"({"type":"refused","error":"busy"})" "\n", "refused this client: busy"},
      // Fields of another kind than the protocol's: before, the client aborted.
      {R"({"type":5,"protocol":1})" "\n", "does not understand"},
      {R"({"type":"refused","error":5})" "\n", "does not understand"},
  };
  const std::string path = SocketPlace::SocketPath(folder_.Folder());
  std::string problem;
  ASSERT_TRUE(SocketPlace::PrepareFolder(problem)) << problem;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hello);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ::unlink(path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // The engine's part, for one client: the hello, then whatever comes back.
    std::string answered;
    std::thread fake([&] {
      pollfd waiting{listener, POLLIN, 0};
      if (::poll(&waiting, 1, 30'000) != 1) return;
      const int client = ::accept(listener, nullptr, nullptr);
      ::send(client, c.hello, std::strlen(c.hello), MSG_NOSIGNAL);
      char bytes[4096];
      timeval wait{10, 0};
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      for (ssize_t got; (got = ::recv(client, bytes, sizeof bytes, 0)) > 0;) answered.append(bytes, got);
      ::close(client);
    });
    const Result result = Cli(folder_, {"list"});
    fake.join();
    ::close(listener);
    EXPECT_EQ(result.code, std::optional<int>(4)) << result.err;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    EXPECT_EQ(answered.find("command"), std::string::npos) << "no command goes to such an engine: " << answered;
  }
}

// An engine that takes no connections (stopped, or hung) with its queue
// full: the client gives up after a while and says so, where its connect
// used to wait for ever.
TEST_F(CliTest, GivesUpOnAnEngineThatTakesNoConnections) {
  const std::string path = SocketPlace::SocketPath(folder_.Folder());
  std::string problem;
  ASSERT_TRUE(SocketPlace::PrepareFolder(problem)) << problem;
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ::unlink(path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> queued;
  for (int i = 0; i < 8; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool in = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    queued.push_back(fd);
    if (!in) break;
  }
  const Result result = Cli(folder_, {"status"}, {"timeout", "30"});
  for (const int fd : queued) ::close(fd);
  ::close(listener);
  EXPECT_EQ(result.code, std::optional<int>(3)) << result.err;
  EXPECT_NE(result.err.find("takes no connections"), std::string::npos) << result.err;
}

}  // namespace

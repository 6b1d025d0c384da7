// quorrel-cli --connect through a real sshd, started by the test on
// 127.0.0.1 with keys, host key and configuration of its own: the command
// line reaches the engine of the other "machine" through
// quorrel-engine --bridge, with nothing of Quorrel's listening on the
// network.
#include "service/EngineConnection.h"
#include "service/EngineProcess.h"
#include "service/SocketPlace.h"
#include "service/SshServer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace engine_process;

class ConnectTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = SshServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    folder_.Write("servers.xml", TempFolder::Read(QUORREL_SHIPPED_SERVERS));
    PrepareFolder(folder_);
    sshd_ = std::make_unique<SshServer>(folder_);
    ASSERT_TRUE(sshd_->Started()) << sshd_->Err();
  }
  void TearDown() override {
    engine_.reset();
    sshd_.reset();
  }

  TempFolder folder_;
  std::unique_ptr<SshServer> sshd_;
  std::unique_ptr<Process> engine_;
};

// Through ssh as through the local socket: a bid added is the engine's,
// and the list read back shows it; without an engine on the other side,
// the command line says so.
TEST_F(ConnectTest, ReachesTheEngineThroughSsh) {
  const std::vector<std::string> connect{"--connect", "root@127.0.0.1"};
  const auto with = [&](std::vector<std::string> words) {
    words.insert(words.begin(), connect.begin(), connect.end());
    return words;
  };
  const Result none = Cli(folder_, with({"list"}));
  EXPECT_EQ(none.code, std::optional<int>(3)) << none.err;
  EXPECT_NE(none.err.find("No engine runs for this bid list"), std::string::npos) << none.err;

  engine_ = std::make_unique<Process>(folder_.Folder(), "quorrel-engine", std::vector<std::string>{});
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(SocketPlace::SocketPath(folder_.Folder())); }, 20s))
      << engine_->Err();
  const Result added = Cli(folder_, with({"add", "4242", "12.5", "--group", "remote"}));
  ASSERT_EQ(added.code, std::optional<int>(0)) << added.err << sshd_->Err();
  const Result listed = Cli(folder_, with({"list"}));
  EXPECT_EQ(listed.code, std::optional<int>(0)) << listed.err;
  EXPECT_EQ(listed.out.rfind("4242\t", 0), 0u) << listed.out;
  EXPECT_NE(listed.out.find("\tremote\n"), std::string::npos) << listed.out;
  const Result local = Cli(folder_, {"list"});
  EXPECT_EQ(local.out, listed.out) << "the same engine, seen from here and through ssh";
}

}  // namespace

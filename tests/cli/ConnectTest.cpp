// quorrel-cli --connect through a real sshd, started by the test on
// 127.0.0.1 with keys, host key and configuration of its own: the command
// line reaches the engine of the other "machine" through
// quorrel-engine --bridge, with nothing of Quorrel's listening on the
// network.
#include "service/EngineConnection.h"
#include "service/EngineProcess.h"
#include "service/SocketPlace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace engine_process;

constexpr const char* kSshd = "/usr/sbin/sshd";

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return 0;
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

class ConnectTest : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "sshd on a test port needs root here";
    if (!std::filesystem::exists(kSshd)) GTEST_SKIP() << "openssh-server is not installed";
    folder_.Write("servers.xml", TempFolder::Read(QUORREL_SHIPPED_SERVERS));
    PrepareFolder(folder_);
    const std::string ssh = folder_.PathOf("ssh/");
    std::filesystem::create_directories(ssh);
    ASSERT_EQ(Shell("ssh-keygen -q -t ed25519 -N '' -f " + ssh + "host_key"), 0);
    ASSERT_EQ(Shell("ssh-keygen -q -t ed25519 -N '' -f " + ssh + "client_key"), 0);
    std::filesystem::copy_file(ssh + "client_key.pub", ssh + "authorized_keys");
    port_ = FreePort();
    ASSERT_NE(port_, 0);
    folder_.Write("ssh/sshd_config",
                  "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\n"
                  "HostKey " + ssh + "host_key\nAuthorizedKeysFile " + ssh + "authorized_keys\n"
                  "StrictModes no\nUsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                  "PermitRootLogin prohibit-password\nPidFile " + ssh + "sshd.pid\n"
                  // The session of the other machine: its programs and its runtime folder.
                  "SetEnv PATH=" + folder_.Folder() + ":/usr/bin:/bin XDG_RUNTIME_DIR=" + RuntimeFolder(folder_) + "\n");
    folder_.Write("ssh/known_hosts", "[127.0.0.1]:" + std::to_string(port_) + " " +
                                         TempFolder::Read(ssh + "host_key.pub"));
    folder_.Write("ssh/ssh_config", "Host *\n  Port " + std::to_string(port_) + "\n  IdentityFile " + ssh +
                                        "client_key\n  IdentitiesOnly yes\n  UserKnownHostsFile " + ssh +
                                        "known_hosts\n  GlobalKnownHostsFile /dev/null\n"
                                        "  StrictHostKeyChecking yes\n  LogLevel ERROR\n");
    ::setenv("QUORREL_SSH", ("ssh -F " + ssh + "ssh_config").c_str(), 1);
    std::filesystem::create_directories("/run/sshd");  // sshd's privilege separation wants it
    sshd_ = std::make_unique<Process>(folder_.Folder(), kSshd,
                                      std::vector<std::string>{"-D", "-e", "-f", ssh + "sshd_config"});
    ASSERT_TRUE(WaitFor([&] { return Accepts(port_); }, 20s)) << sshd_->Err();
  }
  void TearDown() override {
    ::unsetenv("QUORREL_SSH");
    engine_.reset();
    sshd_.reset();
  }

  TempFolder folder_;
  int port_ = 0;
  std::unique_ptr<Process> sshd_;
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

#pragma once

#include "service/EngineProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// A real sshd on a free port of 127.0.0.1, with a host key, a client key
// and a configuration of its own in the test's folder, for the "other
// machine" a client reaches through quorrel-engine --bridge. Its sessions
// find the folder's programs first and use the folder's runtime folder,
// so the engine the test starts there is the one they reach. $QUORREL_SSH
// points the clients at it while it lives. The folder must be prepared
// (PrepareFolder) first.
namespace engine_process {

class SshServer {
 public:
  static constexpr const char* kSshd = "/usr/sbin/sshd";

  // Why no such server can run here; empty when one can.
  static std::string Unavailable() {
    if (::geteuid() != 0) return "sshd on a test port needs root here";
    if (!std::filesystem::exists(kSshd)) return "openssh-server is not installed";
    return {};
  }

  explicit SshServer(const TempFolder& folder) {
    const std::string ssh = folder.PathOf("ssh/");
    std::filesystem::create_directories(ssh);
    if (Shell("ssh-keygen -q -t ed25519 -N '' -f " + ssh + "host_key") != 0 ||
        Shell("ssh-keygen -q -t ed25519 -N '' -f " + ssh + "client_key") != 0) {
      return;
    }
    std::filesystem::copy_file(ssh + "client_key.pub", ssh + "authorized_keys");
    port_ = FreePort();
    if (port_ == 0) return;
    folder.Write("ssh/sshd_config",
                 "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\n"
                 "HostKey " + ssh + "host_key\nAuthorizedKeysFile " + ssh + "authorized_keys\n"
                 "StrictModes no\nUsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                 "PermitRootLogin prohibit-password\nPidFile " + ssh + "sshd.pid\n"
                 // The session of the other machine: its programs and its runtime folder.
                 "SetEnv PATH=" + folder.Folder() + ":/usr/bin:/bin XDG_RUNTIME_DIR=" + RuntimeFolder(folder) + "\n");
    folder.Write("ssh/known_hosts", "[127.0.0.1]:" + std::to_string(port_) + " " +
                                        TempFolder::Read(ssh + "host_key.pub"));
    folder.Write("ssh/ssh_config", "Host *\n  Port " + std::to_string(port_) + "\n  IdentityFile " + ssh +
                                       "client_key\n  IdentitiesOnly yes\n  UserKnownHostsFile " + ssh +
                                       "known_hosts\n  GlobalKnownHostsFile /dev/null\n"
                                       "  StrictHostKeyChecking yes\n  LogLevel ERROR\n");
    ::setenv("QUORREL_SSH", ("ssh -F " + ssh + "ssh_config").c_str(), 1);
    std::filesystem::create_directories("/run/sshd");  // sshd's privilege separation wants it
    sshd_ = std::make_unique<Process>(folder.Folder(), kSshd,
                                      std::vector<std::string>{"-D", "-e", "-f", ssh + "sshd_config"});
    started_ = WaitFor([&] { return Accepts(port_); }, 20s);
  }
  ~SshServer() {
    ::unsetenv("QUORREL_SSH");
    sshd_.reset();
  }
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  bool Started() const { return started_; }
  std::string Err() const { return sshd_ ? sshd_->Err() : std::string(); }

 private:
  static int Shell(const std::string& command) { return std::system(command.c_str()); }

  static int FreePort() {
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

  static bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
  }

  int port_ = 0;
  bool started_ = false;
  std::unique_ptr<Process> sshd_;
};

}  // namespace engine_process

// Linux: a Unix-domain socket and poll over it and the standard streams.
#include "service/Bridge.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

int ConnectToEngine(const std::string& socketPath, std::string& problem) {
  sockaddr_un address{};
  if (socketPath.empty()) {
    problem = "XDG_RUNTIME_DIR is not set, so there is no engine socket to look for.";
    return -1;
  }
  if (socketPath.size() >= sizeof address.sun_path) {
    problem = "The socket's path is too long: " + socketPath;
    return -1;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    problem = std::string("Can't make a socket: ") + std::strerror(errno);
    return -1;
  }
  // A blocking connect waits for as long as an engine that takes no
  // connections (stopped, or hung) leaves its queue full; a local socket
  // says EAGAIN then, so it is asked again for a while.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int error = 0;
  while (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
    if ((error != EAGAIN && error != EINTR) || std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    error = 0;
  }
  if (error != 0) {
    ::close(fd);
    problem = error == ENOENT || error == ECONNREFUSED
                  ? "No engine runs for this bid list (" + socketPath + ")."
              : error == EAGAIN
                  ? "The engine at " + socketPath + " takes no connections: is it stopped or hung?"
                  : "Can't reach the engine at " + socketPath + ": " + std::strerror(error) + ".";
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

namespace {
// Moves what `from` has to `to`; false at the end of `from` or on an error.
bool Pass(int from, int to) {
  char bytes[16 * 1024];
  const ssize_t got = ::read(from, bytes, sizeof bytes);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (got <= 0) return false;
  for (ssize_t done = 0; done < got;) {
    const ssize_t sent = ::write(to, bytes + done, static_cast<std::size_t>(got - done));
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += sent;
  }
  return true;
}
}  // namespace

int RunBridge(const std::string& socketPath) {
  std::string problem;
  const int engine = ConnectToEngine(socketPath, problem);
  if (engine < 0) {
    std::fprintf(stderr, "quorrel-engine: %s\n", problem.c_str());
    return 3;
  }
  for (;;) {
    pollfd watched[] = {{STDIN_FILENO, POLLIN, 0}, {engine, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents != 0 && !Pass(STDIN_FILENO, engine)) break;
    if (watched[1].revents != 0 && !Pass(engine, STDOUT_FILENO)) break;
  }
  ::close(engine);
  return 0;
}

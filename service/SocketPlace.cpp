// Linux: the runtime folder systemd's logind makes for each user.
#include "service/SocketPlace.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace SocketPlace {

namespace {
// A stable name for a folder: FNV-1a, as the same list must give the same
// name in every program and every version.
std::string NameOf(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // 64-bit FNV-1a over the folder's bytes, after trailing slashes are trimmed, so "/a/b/" and
  // "/a/b" give the same name.
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : folder) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[32];
  // Sixteen hex digits with leading zeros, so every name has the same length.
  std::snprintf(name, sizeof name, "engine-%016llx", static_cast<unsigned long long>(hash));
  return name;
}
}  // namespace

std::string Folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative or empty value gives no folder, so the socket never lands relative to the working
  // directory.
  if (runtime == nullptr || runtime[0] != '/') return {};
  std::string folder = runtime;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/quorrel";
}

std::string SocketPath(const std::string& dataFolder) {
  const std::string folder = Folder();
  return folder.empty() ? folder : folder + "/" + NameOf(dataFolder) + ".socket";
}

std::string LockPath(const std::string& dataFolder) {
  const std::string folder = Folder();
  return folder.empty() ? folder : folder + "/" + NameOf(dataFolder) + ".lock";
}

bool PrepareFolder(std::string& problem) {
  const std::string folder = Folder();
  if (folder.empty()) {
    problem = "XDG_RUNTIME_DIR is not set, so there is no private folder for the engine's socket.\n"
              "Log in through a session that sets it (a desktop, ssh with systemd-logind, or a systemd user service).";
    return false;
  }
  // EEXIST is accepted; the lstat below then checks that what already stands there is a folder of
  // this user.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = "Can't make the folder " + folder + ": " + std::strerror(errno) + ".";
    return false;
  }
  struct stat status {};
  // lstat rather than stat: a symbolic link at that path fails the folder test instead of being
  // followed.
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    problem = folder + " is not a folder.";
    return false;
  }
  // Compared with the effective user id, the one the socket and lock will be made under.
  if (status.st_uid != ::geteuid()) {
    problem = folder + " belongs to another user: the engine will not put its socket there.";
    return false;
  }
  // Only access for group or others triggers the chmod; a folder already at 0700 or stricter is
  // left as it is.
  if ((status.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    problem = "Can't make " + folder + " private (mode 0700): " + std::strerror(errno) + ".";
    return false;
  }
  return true;
}

}  // namespace SocketPlace

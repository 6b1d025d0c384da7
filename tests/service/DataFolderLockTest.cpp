#include "service/DataFolderLock.h"

#include "service/EngineFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// File systems as flock finds them.
int NoLocks(int, int) {
  errno = ENOLCK;  // an NFS home without a lock daemon
  return -1;
}
int NotSupported(int, int) {
  errno = EOPNOTSUPP;
  return -1;
}
int HeldElsewhere(int, int) {
  errno = EWOULDBLOCK;
  return -1;
}

// Both folders claimed: a file system without locks lets the copy run and
// is told once, naming the first folder and the system's cause; a lock
// held by another process refuses the copy; a working flock says nothing.
TEST(DataFolderLock, AFileSystemWithoutLocksIsToldOnceAndTheCopyRuns) {
  const struct {
    const char* label;
    DataFolderLock::LockCall call;
    bool claimed;
    const char* cause;  // null: no notice
  } cases[] = {
      {"no locks", &NoLocks, true, std::strerror(ENOLCK)},
      {"not supported", &NotSupported, true, std::strerror(EOPNOTSUPP)},
      {"held elsewhere", &HeldElsewhere, false, nullptr},
      {"flock", nullptr, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder data, config;
    std::vector<std::unique_ptr<DataFolderLock>> locks;
    for (const TempFolder* folder : {&data, &config}) {
      locks.push_back(std::make_unique<DataFolderLock>(folder->Folder(), c.call));
      EXPECT_EQ(locks.back()->Claim(200ms), c.claimed);
    }
    if (!c.claimed) continue;
    const std::string notice = EngineFiles::UnlockedNotice(locks);
    if (c.cause == nullptr) {
      EXPECT_EQ(notice, "");
      continue;
    }
    EXPECT_EQ(locks[1]->Problem(), c.cause);
    const std::string folder = data.Folder().substr(0, data.Folder().size() - 1);
    EXPECT_EQ(notice, "Can't lock the folder " + folder + " (" + c.cause +
                          "): a copy of Quorrel started in another session would not be noticed, and the two "
                          "would overwrite each other's files.");
  }
}

}  // namespace

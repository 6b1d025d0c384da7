// POSIX implementation: open with O_NONBLOCK, fstat, read.
#include "store/RegularFile.h"

#include "store/FileDescriptor.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileRead ReadRegularFile(const std::string& path, std::size_t largest, std::string& content) {
  content.clear();
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (file.get() < 0) return FileRead::kNotOpened;
  if (::fstat(file.get(), &info) != 0) return FileRead::kFailed;
  if (!S_ISREG(info.st_mode)) return FileRead::kNotRegular;
  if (static_cast<std::size_t>(info.st_size) > largest) return FileRead::kTooLarge;
  // Read in one go: a growing buffer would take twice the file's size.
  content.resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < content.size()) {
    const ssize_t n = ::read(file.get(), content.data() + got, content.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      content.clear();
      return FileRead::kFailed;
    }
    if (n == 0) break;  // shrunk meanwhile
    got += static_cast<std::size_t>(n);
  }
  content.resize(got);
  return FileRead::kRead;
}

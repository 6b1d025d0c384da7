#pragma once

#include <cstddef>
#include <string>

enum class FileRead {
  kRead,
  kNotOpened,   // missing, or not ours to read
  kNotRegular,  // a FIFO, a device, a folder: never opened to wait on it
  kTooLarge,    // larger than the caller allows; nothing read
  kFailed,      // a read error
};

// Reads a whole data file into `content`. The file is opened without
// blocking and its type checked on the open file, so a FIFO or a device
// named like one of the program's files cannot hang the start.
FileRead ReadRegularFile(const std::string& path, std::size_t largest, std::string& content);

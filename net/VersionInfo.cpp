/*
 * Finds a version record embedded in a program file and compares versions. MarkedData scans the
 * file in 1 MiB blocks for the marker and returns the bytes after it, up to a 0x03 byte.
 * ReadVersionInfo parses those bytes as four dotted numbers, with an optional special-build text
 * after a 0x02 byte. CompareWithText compares this version with the first four-number version
 * found in any text.
 */
#include "net/VersionInfo.h"

#include <boost/regex.hpp>

#include <charconv>
#include <fstream>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

namespace {

// Only called on regex-matched digit runs; anything above INT_MAX clamps to it, so "99999999999"
// gives 2147483647.
int ToNumber(const std::string& digits) {
  long long value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (result.ec == std::errc::result_out_of_range || value > std::numeric_limits<int>::max()) {
    return std::numeric_limits<int>::max();
  }
  return static_cast<int>(value);
}

}  // namespace

std::string VersionInfo::VersionText() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) + "." +
         std::to_string(revision);
}

// Ignores major and revision: minor 2, build 5 gives (200 + 5) * 0.01 = 2.05.
double VersionInfo::DisplayNumber() const { return (minor * 100.0 + build) * 0.01; }

int VersionInfo::CompareWithText(const std::string& text) const {
  static const boost::regex version(R"((\d+)\.(\d+)\.(\d+)\.(\d+))");
  boost::smatch m;
  try {
    if (!boost::regex_search(text, m, version)) return 0;
  } catch (const std::runtime_error&) {
    return 0;
  }
  const auto ours = std::tie(major, minor, build, revision);
  const std::tuple<int, int, int, int> theirs{ToNumber(m[1]), ToNumber(m[2]), ToNumber(m[3]),
                                              ToNumber(m[4])};
  if (ours < theirs) return 3;
  if (theirs < ours) return 1;
  return 2;
}

std::string VersionDataMarker() { return std::string("\x01Quorrel") + "VersionData\x02"; }

namespace {

// The marker's data, up to its end byte: read a block at a time, as the
// window's thread asks and the program file runs to tens of megabytes (a
// byte at a time that held the window 20 s).
std::optional<std::string> MarkedData(const std::string& path, const std::string& marker) {
  constexpr std::size_t kBlock = 1 << 20;
  constexpr std::size_t kLongestData = 4096;
  std::ifstream in(path, std::ios::binary);
  std::string window;
  std::vector<char> block(kBlock);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    window.append(block.data(), static_cast<std::size_t>(in.gcount()));
    const std::size_t at = window.find(marker);
    if (at == std::string::npos) {
      // Keep what could be the start of a marker cut by the block's end.
      if (window.size() >= marker.size()) window.erase(0, window.size() - marker.size() + 1);
      continue;
    }
    const std::size_t end = window.find('\x03', at);
    if (end != std::string::npos) return window.substr(at + marker.size(), end - at - marker.size());
    // Without a 0x03 within 4096 bytes after the marker, the data is taken as absent.
    if (window.size() - at > marker.size() + kLongestData) return std::nullopt;
    // Dropping only what precedes the marker lets the next block's search find the marker again at
    // 0.
    window.erase(0, at);
  }
  return std::nullopt;
}

}  // namespace

VersionInfo ReadVersionInfo(const std::string& path) {
  VersionInfo info;
  const std::optional<std::string> marked = MarkedData(path, VersionDataMarker());
  if (!marked) return info;
  // "a.b.c.d\x02special build"
  const std::string& data = *marked;
  // With no 0x02, substr takes all the data as the version and specialBuild stays empty.
  const std::size_t separator = data.find('\x02');
  static const boost::regex numbers(R"(^(\d+)\.(\d+)\.(\d+)\.(\d+)$)");
  boost::smatch m;
  const std::string version = data.substr(0, separator);
  if (!boost::regex_match(version, m, numbers)) return info;
  info.major = ToNumber(m[1]);
  info.minor = ToNumber(m[2]);
  info.build = ToNumber(m[3]);
  info.revision = ToNumber(m[4]);
  if (separator != std::string::npos) info.specialBuild = data.substr(separator + 1);
  return info;
}

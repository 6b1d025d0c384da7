// Linux desktops: the XDG autostart folder.
#include "app/StartupEntry.h"

#include "store/AtomicFile.h"

#include <fstream>

#include <cstdlib>
#include <filesystem>
#include <system_error>

// An XDG_CONFIG_HOME that is not an absolute path is ignored, and HOME/.config is used instead.
// With neither, the empty result makes the other functions give up.
std::string StartupEntryPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (config != nullptr && config[0] == '/') {
    folder = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    folder = std::string(home) + "/.config";
  } else {
    return {};
  }
  return folder + "/autostart/Quorrel.desktop";
}

// Quotes in two layers: first the quoting of the Exec key, then the escapes of a string value. For
// example, /x/50%$ becomes "/x/50%%\$" after quoting and "/x/50%%\\$" in the file.
std::string ExecValue(const std::string& executablePath) {
  // The argument in double quotes, with " ` $ \ escaped; % doubled (field
  // codes); then the string escapes of the format (\ written \\).
  std::string quoted = "\"";
  for (const char c : executablePath) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (const char c : quoted) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '\n') {
      value += "\\n";
    } else {
      value += c;
    }
  }
  return value;
}

bool SetStartupEntry(bool on, const std::string& executablePath) {
  const std::string path = StartupEntryPath();
  if (path.empty()) return false;
  std::error_code error;
  if (!on) {
    // A missing entry already counts as off: the error is ignored, and the answer is true.
    std::filesystem::remove(path, error);
    return true;
  }
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  if (error) return false;
  return WriteFileAtomically(path, "[Desktop Entry]\nType=Application\nName=Quorrel\nComment=Quorrel\nExec=" +
                                       ExecValue(executablePath) + "\n");
}

// Reads the first Exec= line and undoes ExecValue. A missing file or Exec line, an unquoted value,
// or one without its closing quote gives an empty result; anything after the closing quote is
// ignored.
std::string StartupEntryTarget() {
  const std::string path = StartupEntryPath();
  if (path.empty()) return {};
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line) && line.rfind("Exec=", 0) != 0) {
  }
  if (line.rfind("Exec=", 0) != 0) return {};
  // ExecValue backwards: the string escapes, then the quoting.
  std::string quoted;
  for (std::size_t i = 5; i < line.size(); ++i) {
    // First layer: a backslash takes the next character literally, except that \n becomes a
    // newline.
    if (line[i] == '\\' && i + 1 < line.size()) {
      ++i;
      quoted += line[i] == 'n' ? '\n' : line[i];
    } else {
      quoted += line[i];
    }
  }
  if (quoted.size() < 2 || quoted.front() != '"') return {};
  std::string target;
  for (std::size_t i = 1; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if (c == '"') return target;
    // Second layer: a backslash escapes the next character and %% stands for one %, so "/x/50%%\$"
    // comes back as /x/50%$.
    if (c == '\\' && i + 1 < quoted.size()) {
      target += quoted[++i];
    } else if (c == '%' && i + 1 < quoted.size() && quoted[i + 1] == '%') {
      target += quoted[++i];
    } else {
      target += c;
    }
  }
  return {};
}

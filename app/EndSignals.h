#pragma once

#include <functional>
#include <memory>

// SIGTERM, SIGINT and SIGHUP end the program as the end of the desktop session
// does. The signal handler only writes a byte to a pipe; the event loop
// watches the pipe and runs `end` on the user-interface thread.
class EndSignals {
 public:
  explicit EndSignals(std::function<void()> end);
  ~EndSignals();

  // First thing in main: the toolkit's start may take seconds on a busy
  // machine, and an end asked for meanwhile would otherwise kill the
  // program unsaved. It is kept, and acted on once an EndSignals exists.
  static void HeardFromNowOn();

 private:
  class Watcher;
  std::unique_ptr<Watcher> watcher_;
};

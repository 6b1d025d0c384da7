#pragma once

#include "engine/BidEvent.h"
#include "notify/DesktopNotifier.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class SnipeEngine;

// quorrel-engine's desktop notifications: what the window would show of a
// bid's steps, with the same texts and hints (but no "Show bid": there is
// no window to show it in), sent only while no attached client shows them.
// With no session bus they go nowhere, and the history keeps the steps.
// A warning of its own that a showing client has taken over is withdrawn.
//
// Seen from any thread; the notifications go out on the thread that runs
// GLib's default main loop, which constructs and destroys this.
class UnattendedNotifier {
 public:
  // `shownByAClient`: whether an attached client shows them now.
  UnattendedNotifier(const SnipeEngine& engine, bool enabled, std::function<bool()> shownByAClient);
  ~UnattendedNotifier();  // what has not gone out yet is dropped
  UnattendedNotifier(const UnattendedNotifier&) = delete;
  UnattendedNotifier& operator=(const UnattendedNotifier&) = delete;

  void Seen(const BidEvent& event);

 private:
  struct Step {
    BidEvent event;
    std::string name;  // the bid's title and item, as it was at the step
    bool forClient;    // a client shows it: only the engine's own warning goes
  };
  static int Deliver(void* self);

  const SnipeEngine& engine_;
  std::function<bool()> shownByAClient_;
  DesktopNotifier notifier_;  // the loop's thread
  std::mutex lock_;
  std::vector<Step> steps_;
  unsigned source_ = 0;  // the idle call that sends them, while one is due
};

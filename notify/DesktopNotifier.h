#pragma once

#include "notify/BidNotice.h"
#include "notify/NotificationService.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <string>

// Desktop notifications about bids, on the session bus. Where there is a
// window, each carries a "Show bid" action; choosing it, or clicking the
// notification's body, calls `show` with that bid's id and the activation
// token the service gave. The thread that runs GLib's default main loop
// only (the window's user-interface thread, or quorrel-engine's main one).
class DesktopNotifier {
 public:
  // The key of the "Show bid" action; "default" is the body's.
  static constexpr const char* kShowAction = "show-bid";
  static constexpr const char* kBodyAction = "default";

  // No `show`: no window to show a bid in, and so no action.
  using ShowBid = std::function<void(std::uint32_t bidId, const std::string& token)>;
  explicit DesktopNotifier(ShowBid show);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Enabled() const { return enabled_; }
  // False when turned off. Sent without waiting: a service that never
  // answers holds nothing. It takes the place of the bid's notification
  // shown before, if that is still up.
  bool Show(std::uint32_t bidId, const BidNotice& notice);
  // The bid's warning, if one is up, is taken off the screen: its reason
  // went, or the auction is over.
  void Withdraw(std::uint32_t bidId);

 private:
  ShowBid show_;
  bool enabled_ = true;
  // The action reaches a notification only while it exists: the latest
  // ones are kept (notification id -> bid id).
  std::deque<std::pair<std::uint32_t, std::uint32_t>> shown_;
  std::map<std::uint32_t, std::uint32_t> latest_;    // bid id -> its latest notification's id
  std::map<std::uint32_t, std::uint32_t> warnings_;  // bid id -> its warning's id, while that is the latest
  std::map<std::uint32_t, unsigned> serials_;        // bid id -> notifications sent for it
  std::set<std::uint32_t> pendingWarnings_;          // bids whose latest is a warning not yet numbered
  std::set<std::uint32_t> withdrawn_;                // of those, the ones withdrawn meanwhile
  NotificationService service_;  // last: its answers come to everything above
};

/*
 * Queues each bid step from any thread, with the bid's display name and whether a client shows
 * notifications at that moment, and hands the queue to GLib's main loop through one idle callback.
 * Deliver swaps the queue out under the lock and then shows or withdraws a desktop notification
 * per step, so the notifier is touched only on the loop's thread.
 */
#include "service/UnattendedNotifier.h"

#include "engine/SnipeEngine.h"
#include "notify/BidNotice.h"

#include <glib.h>

UnattendedNotifier::UnattendedNotifier(const SnipeEngine& engine, bool enabled, std::function<bool()> shownByAClient)
    : engine_(engine), shownByAClient_(std::move(shownByAClient)), notifier_(nullptr) {
  notifier_.SetEnabled(enabled);
}

UnattendedNotifier::~UnattendedNotifier() {
  std::lock_guard<std::mutex> hold(lock_);
  // A pending idle source would call Deliver on a destroyed object; removing it drops the steps
  // still queued.
  if (source_ != 0) g_source_remove(source_);
}

// Decided when the step happens, not when it goes out: a window that
// attaches meanwhile shows only what comes after.
void UnattendedNotifier::Seen(const BidEvent& event) {
  const bool forClient = shownByAClient_ && shownByAClient_();
  // The title comes from the current snapshot; for a bid no longer there the title is empty and
  // the name rests on the item.
  const auto snapshot = engine_.Snapshot();
  const Bid* bid = snapshot->FindBidById(event.bidId);
  Step step{event, BidNotice::NameOf(bid != nullptr ? bid->title : std::string(), event.item), forClient};
  std::lock_guard<std::mutex> hold(lock_);
  steps_.push_back(std::move(step));
  // One idle source at a time: steps that arrive before it runs join the queue it will take.
  if (source_ == 0) source_ = g_idle_add(reinterpret_cast<GSourceFunc>(&UnattendedNotifier::Deliver), this);
}

int UnattendedNotifier::Deliver(void* data) {
  auto& self = *static_cast<UnattendedNotifier*>(data);
  std::vector<Step> steps;
  {
    std::lock_guard<std::mutex> hold(self.lock_);
    steps.swap(self.steps_);
    self.source_ = 0;
  }
  for (const Step& step : steps) {
    const auto notice = BidNotice::For(step.event, step.name);
    // A step that a client shows, or one that BidNotice says withdraws, retracts this engine's
    // notification for that bid instead of showing one.
    if (notice && !step.forClient) {
      self.notifier_.Show(step.event.bidId, *notice);
    } else if (notice || BidNotice::Withdraws(step.event)) {
      self.notifier_.Withdraw(step.event.bidId);
    }
  }
  return G_SOURCE_REMOVE;
}

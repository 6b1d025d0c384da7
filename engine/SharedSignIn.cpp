/*
 * Lets concurrent checks for the same site share one sign-in begun within kShared, waiting under a
 * mutex while it runs.
 */
#include "engine/SharedSignIn.h"

bool SharedSignIn::SignIn(const std::string& site, const std::function<bool()>& signIn,
                          const std::atomic<bool>& abandon) {
  std::unique_lock<std::mutex> guard(lock_);
  while (true) {
    if (abandon) return false;
    const auto now = std::chrono::steady_clock::now();
    const auto found = rounds_.find(site);
    // With no round, or one older than kShared, this caller signs in itself.
    if (found == rounds_.end() || now - found->second.began >= kShared) break;
    if (found->second.done) return found->second.signedIn;
    // Waits in slices: the waiter's own abandon sets no condition here.
    changed_.wait_for(guard, std::chrono::milliseconds(50));
  }
  // Recorded before unlocking, so other callers wait on this round instead of starting their own.
  rounds_[site] = Round{std::chrono::steady_clock::now()};
  guard.unlock();
  const bool signedIn = signIn();
  guard.lock();
  if (abandon) {
    // A waiter sees no round and signs in itself.
    rounds_.erase(site);  // another check signs in for itself
  } else {
    Round& round = rounds_[site];
    round.done = true;
    round.signedIn = signedIn;
  }
  changed_.notify_all();
  return signedIn && !abandon;
}

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

// One sign-in to a site for every check that wants one within a minute of
// it: fifty bids due together sign in once, not fifty times.
//
// Any thread.
class SharedSignIn {
 public:
  static constexpr std::chrono::seconds kShared{60};

  // The result of the sign-in to `site` begun within kShared, waited for
  // while it is under way; else `signIn`'s, run on the calling thread.
  // False at once when `abandon` is set; a sign-in given up counts for
  // nobody.
  bool SignIn(const std::string& site, const std::function<bool()>& signIn, const std::atomic<bool>& abandon);

 private:
  struct Round {
    std::chrono::steady_clock::time_point began;
    bool done = false;
    bool signedIn = false;
  };

  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, Round> rounds_;  // by site (and account)
};

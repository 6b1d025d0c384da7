#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class Keyring;

// Gives the keyring a while to answer, then cancels every call it has
// under way: a bus that never answers must hold neither a start nor an end.
// Lives on the stack around the calls that may wait.
//
// Thread contract: made and destroyed on one thread; the cancel comes from
// a thread of its own.
class KeyringPatience {
 public:
  KeyringPatience(Keyring& keyring, std::chrono::milliseconds patience);
  ~KeyringPatience();  // the calls are over: nothing is cancelled after
  KeyringPatience(const KeyringPatience&) = delete;
  KeyringPatience& operator=(const KeyringPatience&) = delete;

 private:
  std::mutex lock_;
  std::condition_variable over_;
  bool done_ = false;
  std::thread thread_;
};

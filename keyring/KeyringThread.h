#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A thread of its own for the keyring's calls, which may wait on an unlock
// prompt as long as the user takes: jobs run one after the other, in the
// order posted, so that a save is never overtaken by an older one.
//
// Thread contract: Post from any thread; jobs run on this thread and hand
// their results back themselves. The destructor runs the jobs already
// posted (a save must not be lost at the end), then joins.
class KeyringThread {
 public:
  KeyringThread();
  ~KeyringThread();
  KeyringThread(const KeyringThread&) = delete;
  KeyringThread& operator=(const KeyringThread&) = delete;

  void Post(std::function<void()> job);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool ending_ = false;
  std::thread thread_;
};

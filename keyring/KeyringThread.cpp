/*
 * A single worker drains a FIFO of posted jobs, running each one with the lock released so Post
 * never waits on a job.
 */
#include "keyring/KeyringThread.h"

KeyringThread::KeyringThread() : thread_([this] { Run(); }) {}

KeyringThread::~KeyringThread() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void KeyringThread::Post(std::function<void()> job) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void KeyringThread::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
    // Empty here only once ending_ is set, so jobs posted before destruction still run first.
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

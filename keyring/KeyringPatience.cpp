/*
 * A watcher thread waits up to `patience` for the destructor to set done_, and cancels the keyring
 * if that never comes.
 */
#include "keyring/KeyringPatience.h"

#include "keyring/Keyring.h"

KeyringPatience::KeyringPatience(Keyring& keyring, std::chrono::milliseconds patience)
    : thread_([this, &keyring, patience] {
        std::unique_lock<std::mutex> guard(lock_);
        // A false return means the wait ran out.
        if (!over_.wait_for(guard, patience, [this] { return done_; })) keyring.Cancel();
      }) {}

KeyringPatience::~KeyringPatience() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    done_ = true;
  }
  over_.notify_all();
  thread_.join();
}

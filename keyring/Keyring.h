#pragma once

#include <string>

struct _GCancellable;  // GIO's GCancellable

// The desktop's keyring (the Secret Service, through libsecret): one item
// per account, schema "org.quorrel.Account" with the attributes `location`
// and `user`, labelled "Quorrel: <user> at <location>".
//
// Thread contract: every call blocks, for as long as the user takes over an
// unlock prompt; call it only from a thread that may wait that long (the
// keyring's own thread, or a headless program's start), never from the
// window's thread or the engine's. Calls from several threads at once are
// safe but not ordered.
class Keyring {
 public:
  Keyring();
  ~Keyring();
  Keyring(const Keyring&) = delete;
  Keyring& operator=(const Keyring&) = delete;

  // Every call under way, and every later one, gives up at once
  // (Unavailable): a bus that never answers must not hold the end. Any
  // thread.
  void Cancel();

  enum class Result {
    Done,
    NotFound,     // the keyring answered, and has no such item
    Unavailable,  // no Secret Service, or it failed
    Refused,      // locked, and the unlock prompt was dismissed
  };

  // True when the process knows of a session bus. Without one nothing is
  // asked: the bus library would otherwise try to start a bus of its own.
  static bool SessionBusKnown();

  // Whether a Secret Service answers; it may start on this call.
  Result Probe();
  // Replaces the account's item.
  Result Store(const std::string& location, const std::string& user, const std::string& password);
  Result Lookup(const std::string& location, const std::string& user, std::string& password);
  // NotFound when there was no item to remove.
  Result Remove(const std::string& location, const std::string& user);

 private:
  _GCancellable* cancel_;
};

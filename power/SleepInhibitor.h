#pragma once

#include <functional>
#include <string>

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;

// Keeps the computer from sleeping through logind while held, with three
// inhibitor locks (who "Quorrel"), each an open descriptor that closing
// releases:
//   - what "sleep:idle", mode "block": no sleep asked for by a user or an
//     idle timer;
//   - what "sleep", mode "delay": a sleep that comes anyway (a closed lid,
//     a forced suspend) waits until the owner has told the user, then goes;
//     taken again after the wake;
//   - what "handle-lid-switch", mode "block": closing the lid does not
//     suspend, where logind grants it and no other program (the desktop)
//     handles the lid itself.
// Also tells when the computer comes back from a sleep.
//
// Everything goes through GDBus on the default main context, which the
// program's loop runs: calls never wait. That loop's thread only.
class SleepInhibitor {
 public:
  struct Events {
    // The sleep lock could not be taken (no system bus, no logind,
    // refused): once per Hold.
    std::function<void(const std::string& error)> failed;
    // The computer woke from a sleep.
    std::function<void()> resumed;
    // The computer is about to sleep (PrepareForSleep true). Calling
    // `done`, on this thread, lets the sleep go on; without it, it goes
    // after 3 s all the same.
    std::function<void(std::function<void()> done)> sleeping;
    // Closing the lid may still suspend the computer: the lid lock was
    // refused, or another program handles the lid. Once per Hold.
    std::function<void(const std::string& cause)> lidOpen;
  };

  explicit SleepInhibitor(Events events);
  ~SleepInhibitor();  // the locks released, pending calls cancelled
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // Takes the locks unless they are held or asked for; `why` is what logind
  // shows for them. A lock refused is not asked for again before Release.
  void Hold(const std::string& why);
  void Release();
  // logind granted the sleep lock and it is open.
  bool Held() const { return locks_[kSleep].fd >= 0; }
  // For this Hold: closing the lid may still suspend the computer.
  bool LidOpen() const { return lidOpen_; }

 private:
  friend struct SleepInhibitorCalls;  // GDBus's callbacks
  enum Which { kSleep, kDelay, kLid, kLocks };
  struct Lock {
    int fd = -1;
    bool calling = false;
    bool refused = false;  // for this Hold
  };
  void Call();
  void Call(Which which);
  void Granted(Which which, int fd);
  void Refused(Which which, const std::string& error);
  void Fail(const std::string& error);
  void TellLidOpen(const std::string& cause);
  void Sleeping();
  void SleepTold(unsigned serial);
  void Close(Which which);

  Events events_;
  GCancellable* cancel_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  bool busPending_ = true;
  bool busFailed_ = false;
  std::string busError_;
  unsigned subscription_ = 0;
  bool wanted_ = false;
  bool failed_ = false;  // for this Hold
  bool lidOpen_ = false;  // for this Hold
  std::string why_;
  Lock locks_[kLocks];
  bool asleep_ = false;  // between PrepareForSleep true and false
  unsigned sleepSerial_ = 0;
  unsigned sleepTimeout_ = 0;
};

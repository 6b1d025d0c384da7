/*
 * Holds up to three logind inhibitor locks over the system bus and follows PrepareForSleep. The
 * constructor starts fetching the bus, and BusReady subscribes to that signal and asks for the
 * locks if Hold came first. locks_ keeps each lock's descriptor, whether a call is under way and
 * whether it was refused. Call(Which) sends Inhibit, and InhibitDone passes the answer to Granted
 * or Refused. On a coming sleep, Sleeping asks the owner and closes the delay lock once the owner
 * answers or the timer runs out; after the wake, the locks are asked for again while held.
 */
#include "power/SleepInhibitor.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstring>

namespace {
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kWho = "Quorrel";
// logind itself waits no longer than InhibitDelayMaxSec (5 s by default).
constexpr guint kSleepTellingMs = 3000;

// The error as logind or the bus put it, without GDBus's prefix.
std::string Message(GError* error) {
  if (error == nullptr || error->message == nullptr) return "unknown error";
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  return error->message;
}

// What "what" includes `lock` ("sleep:handle-lid-switch").
bool Names(const char* what, const char* lock) {
  const std::size_t length = std::strlen(lock);
  // The search goes on past a partial hit. In "sleep:handle-lid-switch" the lock starts after a
  // ':' and ends the string, so it counts; "handle-lid-switchx" would not.
  for (const char* at = what; (at = std::strstr(at, lock)) != nullptr; at += length) {
    const bool starts = at == what || at[-1] == ':';
    const bool ends = at[length] == '\0' || at[length] == ':';
    if (starts && ends) return true;
  }
  return false;
}
}  // namespace

// Callbacks of a cancelled call come after their object is gone: they look
// at the error before they touch it.
struct SleepInhibitorCalls {
  // Which lock an Inhibit call was for; InhibitDone frees it first, cancelled or not.
  struct Pending {
    SleepInhibitor* self;
    SleepInhibitor::Which which;
  };

  static void BusReady(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);
      return;
    }
    auto* self = static_cast<SleepInhibitor*>(data);
    self->busPending_ = false;
    if (bus == nullptr) {
      self->busFailed_ = true;
      // Kept with busFailed_, so a later Hold reports the same error at once.
      self->busError_ = Message(error);
      g_error_free(error);
      // A Hold that came before now only set wanted_ and waited on busPending_.
      if (self->wanted_) self->Fail(self->busError_);
      return;
    }
    self->bus_ = bus;
    // Subscribed for the object's whole life, held or not, so sleeping and resumed are told even
    // without a Hold.
    self->subscription_ = g_dbus_connection_signal_subscribe(
        bus, kLogind, kManager, "PrepareForSleep", kManagerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &SleepInhibitorCalls::Signal, self, nullptr);
    if (self->wanted_) self->Call();
  }

  static void InhibitDone(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    SleepInhibitor* self = pending->self;
    const SleepInhibitor::Which which = pending->which;
    delete pending;
    GError* error = nullptr;
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds,
                                                                      result, &error);
    int fd = -1;
    if (reply != nullptr) {
      gint32 index = -1;
      g_variant_get(reply, "(h)", &index);
      if (fds != nullptr) fd = g_unix_fd_list_get(fds, index, &error);  // a copy of our own
      g_variant_unref(reply);
    }
    if (fds != nullptr) g_object_unref(fds);
    // The descriptor is this object's own even when the call is cancelled, so it is closed here
    // rather than left open.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);
      if (fd >= 0) close(fd);
      return;
    }
    self->locks_[which].calling = false;
    // Either an error or a reply without a descriptor: the lock counts as refused.
    if (fd < 0) {
      const std::string text = error != nullptr ? Message(error) : "no lock in the reply";
      if (error != nullptr) g_error_free(error);
      self->Refused(which, text);
      return;
    }
    self->Granted(which, fd);
  }

  // Another program that blocks handle-lid-switch handles the lid itself
  // (GNOME's and Cinnamon's settings daemons): what it does is its own.
  static void InhibitorsListed(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);
      return;
    }
    if (error != nullptr) g_error_free(error);
    if (reply == nullptr) return;
    auto* self = static_cast<SleepInhibitor*>(data);
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a(ssssuu))", &iter);
    const gchar* what = nullptr;
    const gchar* who = nullptr;
    const gchar* why = nullptr;
    const gchar* mode = nullptr;
    guint32 uid = 0;
    guint32 pid = 0;
    std::string other;
    while (g_variant_iter_next(iter, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid)) {
      // Only the first other program's block lock is named. Entries of kWho, such as the lid lock
      // just granted, are skipped.
      if (other.empty() && Names(what, "handle-lid-switch") && std::strcmp(mode, "block") == 0 &&
          std::strcmp(who, kWho) != 0) {
        other = who;
      }
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    // Only while still held; TellLidOpen tells once per Hold.
    if (!other.empty() && self->wanted_) self->TellLidOpen("the lid is handled by " + other);
  }

  static void Signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, gpointer data) {
    gboolean sleeping = TRUE;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    g_variant_get(parameters, "(b)", &sleeping);
    auto* self = static_cast<SleepInhibitor*>(data);
    if (sleeping) {
      self->Sleeping();
      return;
    }
    // Cleared before resumed, so the delay lock can be asked for again right after.
    self->asleep_ = false;
    if (self->events_.resumed) self->events_.resumed();
    // A delay lock holds for one sleep only.
    if (self->wanted_) self->Call();
  }

  static gboolean SleepTimedOut(gpointer data) {
    auto* self = static_cast<SleepInhibitor*>(data);
    self->sleepTimeout_ = 0;
    self->SleepTold(self->sleepSerial_);
    return G_SOURCE_REMOVE;
  }
};

// busPending_ starts true, so a Hold before BusReady only records that the locks are wanted.
SleepInhibitor::SleepInhibitor(Events events) : events_(std::move(events)), cancel_(g_cancellable_new()) {
  g_bus_get(G_BUS_TYPE_SYSTEM, cancel_, &SleepInhibitorCalls::BusReady, this);
}

SleepInhibitor::~SleepInhibitor() {
  // Cancelled first and the timer removed, since both would reach this object; Release then closes
  // the descriptors, which frees the locks.
  g_cancellable_cancel(cancel_);
  if (sleepTimeout_ != 0) g_source_remove(sleepTimeout_);
  Release();
  if (bus_ != nullptr) {
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
  g_object_unref(cancel_);
}

void SleepInhibitor::Hold(const std::string& why) {
  if (wanted_) return;
  wanted_ = true;
  failed_ = false;
  lidOpen_ = false;
  // Per-Hold state starts over, so locks refused before are asked for again.
  for (Lock& lock : locks_) lock.refused = false;
  why_ = why;
  if (busFailed_) {
    Fail(busError_);
  } else if (!busPending_) {
    Call();
  }
}

void SleepInhibitor::Release() {
  // wanted_ is cleared first, so a grant still under way is closed in Granted.
  wanted_ = false;
  for (int which = 0; which < kLocks; ++which) Close(static_cast<Which>(which));
}

void SleepInhibitor::Close(Which which) {
  if (locks_[which].fd >= 0) close(locks_[which].fd);
  locks_[which].fd = -1;
}

void SleepInhibitor::Call() {
  Call(kSleep);
  if (!asleep_) Call(kDelay);  // taken now, it would hold up the sleep under way
  Call(kLid);
}

void SleepInhibitor::Call(Which which) {
  Lock& lock = locks_[which];
  // Not asked while a call is under way, while held, once refused in this Hold, or without a bus.
  if (lock.calling || lock.fd >= 0 || lock.refused || bus_ == nullptr) return;
  static constexpr const char* kWhat[kLocks] = {"sleep:idle", "sleep", "handle-lid-switch"};
  static constexpr const char* kMode[kLocks] = {"block", "delay", "block"};
  lock.calling = true;
  g_dbus_connection_call_with_unix_fd_list(
      bus_, kLogind, kManagerPath, kManager, "Inhibit",
      g_variant_new("(ssss)", kWhat[which], kWho, why_.c_str(), kMode[which]), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, cancel_, &SleepInhibitorCalls::InhibitDone,
      new SleepInhibitorCalls::Pending{this, which});
}

void SleepInhibitor::Granted(Which which, int fd) {
  // Released while the call was under way, or the sleep began meanwhile.
  if (!wanted_ || (which == kDelay && asleep_)) {
    close(fd);
    return;
  }
  locks_[which].fd = fd;
  if (which == kLid) {
    // Only once the lid lock is held: the list shows whether another program also blocks the lid.
    g_dbus_connection_call(bus_, kLogind, kManagerPath, kManager, "ListInhibitors", nullptr,
                           G_VARIANT_TYPE("(a(ssssuu))"), G_DBUS_CALL_FLAGS_NONE, 10'000, cancel_,
                           &SleepInhibitorCalls::InhibitorsListed, this);
  }
}

void SleepInhibitor::Refused(Which which, const std::string& error) {
  if (!wanted_) return;
  // A refused delay lock is only recorded; the owner hears only of refused sleep and lid locks.
  locks_[which].refused = true;
  if (which == kSleep) Fail(error);
  if (which == kLid) TellLidOpen(error);
}

void SleepInhibitor::Fail(const std::string& error) {
  if (failed_) return;
  failed_ = true;
  if (events_.failed) events_.failed(error);
}

void SleepInhibitor::TellLidOpen(const std::string& cause) {
  if (lidOpen_) return;
  lidOpen_ = true;
  if (events_.lidOpen) events_.lidOpen(cause);
}

void SleepInhibitor::Sleeping() {
  if (asleep_) return;
  asleep_ = true;
  // Each sleep has its own serial, so a late done or timer from an earlier sleep is ignored: a
  // done for sleep 1 arriving during sleep 2 does nothing.
  const unsigned serial = ++sleepSerial_;
  if (!events_.sleeping) {
    SleepTold(serial);
    return;
  }
  // Armed before the owner is called, so a done called at once inside `sleeping` removes it.
  sleepTimeout_ = g_timeout_add(kSleepTellingMs, &SleepInhibitorCalls::SleepTimedOut, this);
  events_.sleeping([this, serial] { SleepTold(serial); });
}

void SleepInhibitor::SleepTold(unsigned serial) {
  if (serial != sleepSerial_ || !asleep_) return;
  if (sleepTimeout_ != 0) {
    g_source_remove(sleepTimeout_);
    sleepTimeout_ = 0;
  }
  // Only the delay lock goes; the block locks stay.
  Close(kDelay);
}

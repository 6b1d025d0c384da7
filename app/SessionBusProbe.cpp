// GIO: a ping to the session bus, cancelled when it takes too long.
#include "app/SessionBusProbe.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
// The whole exchange (connect, authenticate, Hello, Ping) on its own
// thread: the handshake has no time-out of its own.
bool BusAnswers(const char* address, std::chrono::milliseconds patience) {
  GCancellable* cancel = g_cancellable_new();
  bool answered = false;
  std::thread ping([&] {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancel, &error);
    if (bus != nullptr) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer", "Ping",
          nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<int>(patience.count()), cancel, &error);
      answered = reply != nullptr;
      if (reply != nullptr) g_variant_unref(reply);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    if (error != nullptr) g_error_free(error);
  });
  // The cancel ends the ping thread's wait wherever it is.
  std::thread watch([cancel, patience] {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!g_cancellable_is_cancelled(cancel) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    g_cancellable_cancel(cancel);
  });
  ping.join();
  g_cancellable_cancel(cancel);
  watch.join();
  g_object_unref(cancel);
  return answered;
}
}  // namespace

void LeaveOutTheAccessibilityBridgeIfTheBusHangs(std::chrono::milliseconds patience) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0' || std::getenv("NO_AT_BRIDGE") != nullptr) return;
  if (BusAnswers(address, patience)) return;
  std::fputs("Quorrel: the session bus does not answer; starting without the accessibility bridge.\n", stderr);
  ::setenv("NO_AT_BRIDGE", "1", 1);
}

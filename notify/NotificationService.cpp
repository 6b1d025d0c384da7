/*
 * Sends desktop notifications over a session-bus connection of its own, made on the first Send,
 * and hands the service's action signals back to the owner. While that connection is being made,
 * Send queues notices in waiting_. BusReady then subscribes to the service's signals and sends the
 * queue through CallNotify, whose reply brings each notification's id to the caller's callback.
 * Once the connection fails, busFailed_ makes every later Send drop its notice.
 */
#include "notify/NotificationService.h"

#include <gio/gio.h>

#include <memory>

namespace {
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
}  // namespace

// Callbacks of a cancelled call come after their object is gone: they look
// at the error before they touch it.
struct NotificationServiceCalls {
  // Frees the error only when it is a cancellation, so the caller still owns any other error. True
  // means the object may be gone and must not be touched.
  static bool Cancelled(GError* error) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (cancelled) g_error_free(error);
    return cancelled;
  }

  static void BusReady(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
    // Checked before data is cast, because only the destructor cancels cancel_, so a cancelled
    // connect means this object no longer exists.
    if (bus == nullptr && Cancelled(error)) return;
    auto* self = static_cast<NotificationService*>(data);
    self->busPending_ = false;
    // Taken out first, so waiting_ is empty whatever happens next. On failure the local is dropped
    // with its notices, and their callbacks are never called.
    auto waiting = std::move(self->waiting_);
    self->waiting_.clear();
    if (bus == nullptr) {
      g_error_free(error);
      self->busFailed_ = true;
      return;
    }
    self->bus_ = bus;
    // Every signal: ActivationToken comes before its ActionInvoked.
    self->subscription_ = g_dbus_connection_signal_subscribe(bus, kName, kName, nullptr, kPath, nullptr,
                                                             G_DBUS_SIGNAL_FLAGS_NONE,
                                                             &NotificationServiceCalls::Action, self, nullptr);
    for (auto& [notice, sent] : waiting) self->CallNotify(notice, std::move(sent));
  }

  // Carries the caller's callback through the C call. Notified owns it and frees it whatever the
  // answer.
  struct Pending {
    NotificationService* self;
    std::function<void(std::uint32_t)> sent;
  };

  static void Notified(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
      if (!Cancelled(error)) g_error_free(error);
      return;  // no service took it
    }
    guint32 id = 0;
    // The call asked for the reply type (u), so the id is there: the service's number for the
    // notification, which a later `replaces` or Close uses.
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    if (pending->sent) pending->sent(id);
  }

  static void Closed(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) g_error_free(error);  // already gone: nothing to do
  }

  static void Action(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                     GVariant* parameters, gpointer data) {
    // Only signals shaped (us), an id and a string, go on; any other signal the service sends is
    // dropped here.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    auto* self = static_cast<NotificationService*>(data);
    guint32 id = 0;
    const gchar* text = nullptr;
    // &s borrows the string from parameters, which stays valid only during this call, so token_
    // takes a copy.
    g_variant_get(parameters, "(u&s)", &id, &text);
    if (g_strcmp0(signal, "ActivationToken") == 0) {
      // It comes just before its ActionInvoked.
      self->tokenFor_ = id;
      self->token_ = text;
      return;
    }
    if (g_strcmp0(signal, "ActionInvoked") != 0) return;
    // The token counts only for the same id: a token for 7 followed by an action on 9 gives "". It
    // is cleared after each action, so one token never serves two.
    const std::string token = self->tokenFor_ == id ? self->token_ : std::string();
    self->tokenFor_ = 0;
    self->token_.clear();
    if (self->invoked_) self->invoked_(id, text, token);
  }
};

NotificationService::NotificationService(Invoked invoked)
    : invoked_(std::move(invoked)), cancel_(g_cancellable_new()) {}

// Cancelled first, so every answer still under way sees G_IO_ERROR_CANCELLED and returns before it
// reaches this object.
NotificationService::~NotificationService() {
  g_cancellable_cancel(cancel_);
  if (bus_ != nullptr) {
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_dbus_connection_close(bus_, nullptr, nullptr, nullptr);  // its own: nobody else uses it
    g_object_unref(bus_);
  }
  g_object_unref(cancel_);
}

// If the bus failed, the notice is dropped and `sent` is never called. If the bus is there, the
// notice goes now. Otherwise it is queued, and busPending_ starts the connect only once.
void NotificationService::Send(const Notice& notice, std::function<void(std::uint32_t)> sent) {
  if (busFailed_) return;
  if (bus_ != nullptr) {
    CallNotify(notice, std::move(sent));
    return;
  }
  waiting_.emplace_back(notice, std::move(sent));
  if (busPending_) return;
  busPending_ = true;
  // A connection of its own, not GLib's shared one: that one raises SIGTERM
  // when the bus goes away, and outlives a service to the bus it was made for.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) {
    busPending_ = false;
    busFailed_ = true;
    waiting_.clear();
    return;
  }
  g_dbus_connection_new_for_address(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel_, &NotificationServiceCalls::BusReady, this);
  g_free(address);
}

// Needs bus_: it is called only from Send once bus_ is set, and from BusReady right after setting
// it.
void NotificationService::CallNotify(const Notice& notice, std::function<void(std::uint32_t)> sent) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Flattened into key, label pairs: {{"show-bid", "Show bid"}} gives ["show-bid", "Show bid"].
  for (const auto& [key, label] : notice.actions) {
    g_variant_builder_add(&actions, "s", key.c_str());
    g_variant_builder_add(&actions, "s", label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(notice.urgency));
  if (!notice.desktopEntry.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(notice.desktopEntry.c_str()));
  }
  // Services take the body as markup: an item's "&" or "<" must stay text.
  gchar* body = g_markup_escape_text(notice.body.c_str(), -1);
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", "Quorrel", notice.replaces, notice.icon.c_str(), notice.summary.c_str(),
                                       body, &actions, &hints, notice.timeoutMs);
  g_free(body);
  g_dbus_connection_call(bus_, kName, kPath, kName, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, cancel_, &NotificationServiceCalls::Notified,
                         new NotificationServiceCalls::Pending{this, std::move(sent)});
}

void NotificationService::Close(std::uint32_t id) {
  // Only a notification the service took has an id, so the bus is there.
  if (bus_ == nullptr || id == 0) return;
  g_dbus_connection_call(bus_, kName, kPath, kName, "CloseNotification", g_variant_new("(u)", id), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, cancel_, &NotificationServiceCalls::Closed, nullptr);
}

// Linux: GDBus. The item is exported under the connection's unique name,
// which every watcher accepts, so no well-known name has to be owned first.
#include "app/SniItem.h"

#include <gio/gio.h>

#include <memory>

namespace {

// The watcher's well-known name and object path. The item registers with whichever process owns
// that name, found through the name watch set up in Connected.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Introspection for the two objects this item exports: the StatusNotifierItem at kItemPath and the
// dbusmenu at kMenuPath. Connected takes interfaces[0] and interfaces[1] by position, so the two
// interface elements must stay in this order. Every property is read-only; ItemProperty and
// MenuProperty supply the values on each read.
constexpr const char* kInterfaces = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})"/><arg type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
  </interface>
</node>)xml";

// Menu entries go by their place plus one: 0 is the menu itself.
GVariant* MenuItemProperties(const SniItem::MenuEntry& entry) {
  // An entry with an empty label is a separator and carries only the type key; any other entry
  // carries only its label. A menu of {Restore, "", Exit} gives ids 1, 2 and 3, with 2 the
  // separator. The floating result is consumed by the builder or g_variant_new that receives it.
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  if (entry.label.empty()) {
    g_variant_builder_add(&properties, "{sv}", "type", g_variant_new_string("separator"));
  } else {
    g_variant_builder_add(&properties, "{sv}", "label", g_variant_new_string(entry.label.c_str()));
  }
  return g_variant_builder_end(&properties);
}

// Properties of id 0, the menu root: children-display marks it as holding a submenu, and it has no
// label of its own.
GVariant* RootProperties() {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "children-display", g_variant_new_string("submenu"));
  return g_variant_builder_end(&properties);
}

}  // namespace

// Callbacks of a cancelled call come after their object is gone: they look
// at the error before they touch it.
struct SniItemCalls {
  // True only for a cancelled call, and then it frees the error; otherwise the error stays with
  // the caller to free. Only the destructor cancels, so true means the SniItem behind the
  // callback's data is gone and must not be touched.
  static bool Cancelled(GError* error) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (cancelled) g_error_free(error);
    return cancelled;
  }

  static GDBusNodeInfo* Interfaces() {
    // Parsed once for the process; the introspection data is immutable.
    static GDBusNodeInfo* const info = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
    return info;
  }

  // Completes the g_bus_get that the constructor started. With no session bus, the item is decided
  // as not shown, so the changed handler gets false and the caller can show its fallback. With a
  // bus, Connected keeps the returned reference, and the destructor releases it.
  static void BusReady(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (bus == nullptr && Cancelled(error)) return;
    auto* self = static_cast<SniItem*>(data);
    if (bus == nullptr) {
      g_error_free(error);
      self->decided_ = true;
      self->SetShown(false);
      return;
    }
    self->Connected(bus);
  }

  // Runs each time a process owns the watcher name, including one already running when the watch
  // starts and any watcher started later. The item registers under the connection's unique name
  // with a five-second timeout; the outcome lands in Registered.
  static void WatcherAppeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer data) {
    auto* self = static_cast<SniItem*>(data);
    g_dbus_connection_call(bus, owner, kWatcherPath, kWatcher, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", g_dbus_connection_get_unique_name(bus)), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, self->cancel_, &SniItemCalls::Registered, self);
  }

  // The watcher went away, or none ran when the watch began. The item is decided and not shown,
  // which brings up the fallback. The objects stay exported, so a later WatcherAppeared registers
  // the item again.
  static void WatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<SniItem*>(data);
    self->decided_ = true;
    self->SetShown(false);
  }

  // A reply of any content means the watcher took the item, so shown becomes true; an error or
  // timeout leaves it decided but not shown. decided_ is set before SetShown, so the changed
  // handler already sees Decided() as true.
  static void Registered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr && Cancelled(error)) return;
    auto* self = static_cast<SniItem*>(data);
    self->decided_ = true;
    if (reply == nullptr) {
      g_error_free(error);
      self->SetShown(false);
      return;
    }
    g_variant_unref(reply);
    self->SetShown(true);
  }

  // Every method gets an empty reply first. ContextMenu, SecondaryActivate and Scroll do nothing
  // beyond that reply. ProvideXdgActivationToken only stores its token for the Activate that
  // follows; an Activate with no token before it passes an empty string.
  static void ItemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SniItem*>(data);
    if (g_strcmp0(method, "ProvideXdgActivationToken") == 0) {
      const gchar* token = nullptr;
      g_variant_get(parameters, "(&s)", &token);
      // Overwrites any unused token, so only the latest one reaches the next Activate.
      self->token_ = token;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (g_strcmp0(method, "Activate") != 0) return;
    // After the answer: the handler may open a window and run a loop. A
    // token is good for one activation.
    const std::string token = std::move(self->token_);
    // A moved-from string is valid but unspecified, so clear() makes sure the next Activate starts
    // without a token.
    self->token_.clear();
    // The handler is copied before it runs, so it survives even if running it destroys the item;
    // self is not used after the call.
    if (const auto activate = self->handlers_.activate) activate(token);
  }

  // Answers each read from the item's fields or fixed values. An unknown name sets UnknownProperty
  // and returns null, which GDBus turns into an error reply.
  static GVariant* ItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                GError** error, gpointer data) {
    auto* self = static_cast<SniItem*>(data);
    const std::string property = name;
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string(self->id_.c_str());
    if (property == "Title") return g_variant_new_string(self->title_.c_str());
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    if (property == "IconName") return g_variant_new_string(self->iconName_.c_str());
    if (property == "OverlayIconName" || property == "AttentionIconName") return g_variant_new_string("");
    if (property == "IconPixmap") return Pixmaps(*self);
    // The tool tip is (icon name, icon pixmaps, title, text): no icon of its own, the item's title
    // as heading and an empty body.
    if (property == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           self->title_.c_str(), "");
    }
    if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    // Points the panel at the dbusmenu object that Connected registered at kMenuPath.
    if (property == "Menu") return g_variant_new_object_path(SniItem::kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  static GVariant* Pixmaps(const SniItem& self) {
    // One (width, height, bytes) entry per Pixmap. Width and height are both its size, because
    // every pixmap is square.
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    for (const SniItem::Pixmap& pixmap : self.pixmaps_) {
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1);
      g_variant_builder_add(&pixmaps, "(ii@ay)", pixmap.size, pixmap.size, bytes);
    }
    return g_variant_builder_end(&pixmaps);
  }

  // Builds the (id, properties, children) tree that GetLayout returns. Only the root has children:
  // one per menu entry, each with id equal to its place plus one and no children of its own. Asked
  // for an entry, it returns that entry alone. With three entries, Layout(self, 0) lists ids 1, 2
  // and 3.
  static GVariant* Layout(const SniItem& self, gint32 parent) {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (parent == 0) {
      for (std::size_t i = 0; i < self.menu_.size(); ++i) {
        GVariant* child = g_variant_new("(i@a{sv}@av)", static_cast<gint32>(i + 1), MenuItemProperties(self.menu_[i]),
                                        g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
        g_variant_builder_add(&children, "v", child);
      }
    }
    // MenuCall checked parent with KnownEntry, so parent - 1 lies within menu_.
    GVariant* properties = parent == 0 ? RootProperties() : MenuItemProperties(self.menu_[parent - 1]);
    return g_variant_new("(i@a{sv}av)", parent, properties, &children);
  }

  // Valid ids run from 0, the root, to menu_.size(). With three entries, ids 0 to 3 pass, while 4
  // and -1 do not. Callers that need an entry rather than the root also check id > 0.
  static bool KnownEntry(const SniItem& self, gint32 id) {
    return id >= 0 && static_cast<std::size_t>(id) <= self.menu_.size();
  }

  // Serves the dbusmenu methods for a flat menu that never changes after construction. The layout
  // revision is always 1, AboutToShow never asks for an update, and neither LayoutUpdated nor
  // ItemsPropertiesUpdated is emitted.
  static void MenuCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SniItem*>(data);
    const std::string name = method;
    if (name == "GetLayout") {
      gint32 parent = 0;
      // Recursion depth and requested property names are dropped: every answer holds all of an
      // entry's properties and the whole one-level tree.
      g_variant_get(parameters, "(ii@as)", &parent, nullptr, nullptr);
      if (!KnownEntry(*self, parent)) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no item %d",
                                              parent);
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", 1u, Layout(*self, parent)));
    } else if (name == "GetGroupProperties") {
      GVariantIter* ids = nullptr;
      // Unknown ids are left out of the answer rather than failing the call. With three entries, a
      // request for ids 0, 2 and 9 answers for 0 and 2 only.
      g_variant_get(parameters, "(ai@as)", &ids, nullptr);
      GVariantBuilder answer;
      g_variant_builder_init(&answer, G_VARIANT_TYPE("a(ia{sv})"));
      gint32 id = 0;
      while (g_variant_iter_loop(ids, "i", &id)) {
        if (!KnownEntry(*self, id)) continue;
        g_variant_builder_add(&answer, "(i@a{sv})", id,
                              id == 0 ? RootProperties() : MenuItemProperties(self->menu_[id - 1]));
      }
      g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&answer)));
    } else if (name == "GetProperty") {
      gint32 id = 0;
      const gchar* property = nullptr;
      g_variant_get(parameters, "(i&s)", &id, &property);
      GVariant* value = nullptr;
      // Id 0 falls through to the error like an unknown id. A separator has no label key and a
      // labelled entry has no type key, so asking for the missing key also gives the error.
      if (KnownEntry(*self, id) && id > 0) {
        GVariant* all = MenuItemProperties(self->menu_[id - 1]);
        value = g_variant_lookup_value(all, property, nullptr);
        // ref_sink takes ownership of the floating dictionary so that unref frees it. The
        // looked-up value holds its own reference, which is released after the reply is built.
        g_variant_unref(g_variant_ref_sink(all));
      }
      if (value == nullptr) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no property %s on item %d", property, id);
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    } else if (name == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      g_variant_get(parameters, "(i&s@vu)", &id, &event, nullptr, nullptr);
      // Only a click on a labelled entry counts. Other event kinds, separators and the root are
      // acknowledged and ignored.
      const bool clicked = g_strcmp0(event, "clicked") == 0 && id > 0 && KnownEntry(*self, id) &&
                           !self->menu_[id - 1].label.empty();
      g_dbus_method_invocation_return_value(invocation, nullptr);
      // As in ItemCall, the reply goes first and the handler is copied, so a handler that ends the
      // item or runs a loop does not hold the call open.
      if (const auto menu = self->handlers_.menu; clicked && menu) menu(self->menu_[id - 1].id);
    } else if (name == "EventGroup") {
      // Each event on its own, as Event would take it; the unknown ids go back.
      GVariantIter* events = nullptr;
      g_variant_get(parameters, "(a(isvu))", &events);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      std::vector<int> chosen;
      gint32 id = 0;
      const gchar* event = nullptr;
      while (g_variant_iter_loop(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
        // Unlike GetGroupProperties, ids that name no entry, the root included, go back in
        // idErrors. With three entries, clicks on ids 1 and 7 reply [7] and choose entry 1.
        if (id <= 0 || !KnownEntry(*self, id)) {
          g_variant_builder_add(&errors, "i", id);
        } else if (g_strcmp0(event, "clicked") == 0 && !self->menu_[id - 1].label.empty()) {
          chosen.push_back(self->menu_[id - 1].id);
        }
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
      // A copy: a handler may end the item.
      if (const auto menu = self->handlers_.menu) {
        // Clicks run in arrival order, after the reply. chosen holds entry ids already copied out
        // of menu_, so the loop never reads the item again.
        for (const int entry : chosen) menu(entry);
      }
    } else if (name == "AboutToShow") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
      // Both lists are empty: no entry needs an update, and no id is reported as an error, unknown
      // ones included.
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                    g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                            method);
    }
  }

  static GVariant* MenuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                GError** error, gpointer) {
    const std::string property = name;
    // Version 3 of the protocol, left-to-right text, normal status and no extra icon theme folder.
    // These values are the same for every item, so the user data is unused.
    if (property == "Version") return g_variant_new_uint32(3);
    if (property == "TextDirection") return g_variant_new_string("ltr");
    if (property == "Status") return g_variant_new_string("normal");
    if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }
};

// Only starts the asynchronous bus lookup. Nothing is exported until BusReady runs on the main
// context, and Decided() stays false until a watcher answers or is found missing. The item cannot
// be copied, and this pointer goes to every callback.
SniItem::SniItem(std::string id, std::string title, std::string iconName, std::vector<Pixmap> pixmaps,
                 std::vector<MenuEntry> menu, Handlers handlers)
    : id_(std::move(id)),
      title_(std::move(title)),
      iconName_(std::move(iconName)),
      pixmaps_(std::move(pixmaps)),
      menu_(std::move(menu)),
      handlers_(std::move(handlers)),
      cancel_(g_cancellable_new()) {
  g_bus_get(G_BUS_TYPE_SESSION, cancel_, &SniItemCalls::BusReady, this);
}

SniItem::~SniItem() {
  // Cancelling first makes pending bus and registration callbacks see the cancelled error and
  // return without touching this object.
  g_cancellable_cancel(cancel_);
  // bus_ is set only in Connected, so without it no watch or object exists. Unwatching and
  // unregistering before the connection is dropped stops GDBus from calling into this object once
  // it is gone.
  if (bus_ != nullptr) {
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    if (itemObject_ != 0) g_dbus_connection_unregister_object(bus_, itemObject_);
    if (menuObject_ != 0) g_dbus_connection_unregister_object(bus_, menuObject_);
    g_object_unref(bus_);
  }
  g_object_unref(cancel_);
}

// Keeps the connection's reference and exports both objects before watching the watcher name, so
// the item is reachable when WatcherAppeared asks for registration. If either export fails, the
// item is decided as not shown and no watch starts; the destructor still unregisters whichever
// export succeeded.
void SniItem::Connected(GDBusConnection* bus) {
  bus_ = bus;
  GDBusNodeInfo* interfaces = SniItemCalls::Interfaces();
  // The first callback of each pair serves method calls, the second property reads. No property is
  // writable, so set_property is null.
  static const GDBusInterfaceVTable item{&SniItemCalls::ItemCall, &SniItemCalls::ItemProperty, nullptr, {}};
  static const GDBusInterfaceVTable menu{&SniItemCalls::MenuCall, &SniItemCalls::MenuProperty, nullptr, {}};
  itemObject_ = g_dbus_connection_register_object(bus, kItemPath, interfaces->interfaces[0], &item, this, nullptr,
                                                  nullptr);
  menuObject_ = g_dbus_connection_register_object(bus, kMenuPath, interfaces->interfaces[1], &menu, this, nullptr,
                                                  nullptr);
  if (itemObject_ == 0 || menuObject_ == 0) {
    decided_ = true;
    SetShown(false);
    return;
  }
  watch_ = g_bus_watch_name_on_connection(bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                          &SniItemCalls::WatcherAppeared, &SniItemCalls::WatcherVanished, this,
                                          nullptr);
}

// Needs no SniItem and blocks for up to one second on the bus's NameHasOwner check. No session
// bus, an error or a timeout all answer false.
bool SniItem::WatcherRuns() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kWatcher),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// Calls the changed handler every time, even when shown_ does not change, so a watcher that
// vanishes twice reports false twice.
void SniItem::SetShown(bool shown) {
  shown_ = shown;
  if (handlers_.changed) handlers_.changed(shown);
}

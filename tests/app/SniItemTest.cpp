// The tray item against a StatusNotifierWatcher mocked on a bus of the
// test's own, driven as a panel drives it: from a connection of its own,
// by the item's name as the watcher got it.
#include "app/SniItem.h"
#include "support/PrivateBus.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class SniItemTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.Address().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.Address().c_str(), 1);
    panel_ = g_dbus_connection_new_for_address_sync(
        bus_.Address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(panel_, nullptr);
  }
  void TearDown() override {
    item_.reset();
    if (panel_ != nullptr) {
      g_dbus_connection_close_sync(panel_, nullptr, nullptr);
      g_object_unref(panel_);
    }
  }

  bool StartWatcher() {
    return bus_.Mock(std::string(QUORREL_TEST_DIR) + "/app/sni_watcher.py", kWatcher, false, folder_.PathOf("watcher.log"));
  }

  void MakeItem() {
    SniItem::Handlers handlers;
    handlers.activate = [this](const std::string& token) { tokens_.push_back(token); };
    handlers.menu = [this](int id) { chosen_.push_back(id); };
    handlers.changed = [this](bool shown) { changes_.push_back(shown); };
    SniItem::Pixmap pixmap{2, {}};
    for (std::uint8_t byte = 0; byte < 16; ++byte) pixmap.argb.push_back(byte);
    item_ = std::make_unique<SniItem>("quorrel", "Quorrel", "org.quorrel.Quorrel", std::vector{pixmap},
                                      std::vector<SniItem::MenuEntry>{{7, "Restore"}, {0, ""}, {9, "Exit"}},
                                      std::move(handlers));
  }

  // The item's name as the watcher was given it.
  std::string RegisteredName() {
    GVariant* calls = Call(kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Mock", "GetMethodCalls",
                           g_variant_new("(s)", "RegisterStatusNotifierItem"));
    if (calls == nullptr) return {};
    std::string name;
    GVariant* list = g_variant_get_child_value(calls, 0);
    if (g_variant_n_children(list) > 0) {
      GVariant* last = g_variant_get_child_value(list, g_variant_n_children(list) - 1);
      GVariant* arguments = g_variant_get_child_value(last, 1);
      GVariant* first = g_variant_get_child_value(arguments, 0);
      GVariant* text = g_variant_get_variant(first);
      name = g_variant_get_string(text, nullptr);
      for (GVariant* v : {text, first, arguments, last}) g_variant_unref(v);
    }
    g_variant_unref(list);
    g_variant_unref(calls);
    return name;
  }

  // A call from the panel's connection while this thread's loop runs, so
  // that the item answers; the reply, or null.
  GVariant* Call(const std::string& destination, const std::string& path, const std::string& interface,
                 const std::string& method, GVariant* parameters) {
    struct Answer {
      GVariant* reply = nullptr;
      bool done = false;
    } answer;
    g_dbus_connection_call(
        panel_, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* answer = static_cast<Answer*>(data);
          answer->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          answer->done = true;
        },
        &answer);
    EXPECT_TRUE(Until([&] { return answer.done; }, 10s)) << method;
    return answer.reply;
  }

  std::string ItemProperty(const std::string& name, const std::string& property) {
    GVariant* reply = Call(name, SniItem::kItemPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", property.c_str()));
    if (reply == nullptr) return "(no answer)";
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    gchar* text = g_variant_print(boxed, FALSE);
    std::string printed = text;
    g_free(text);
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return printed;
  }

  TempFolder folder_;
  PrivateBus bus_;
  GDBusConnection* panel_ = nullptr;
  std::unique_ptr<SniItem> item_;
  std::vector<std::string> tokens_;
  std::vector<int> chosen_;
  std::vector<bool> changes_;
};

// A panel finds the item through the watcher, reads what it shows, and
// its click and its menu reach the program.
TEST_F(SniItemTest, RegistersAndAnswersThePanel) {
  ASSERT_TRUE(StartWatcher());
  MakeItem();
  ASSERT_TRUE(Until([&] { return item_->Shown(); }, 10s)) << "the watcher took the item";
  EXPECT_EQ(changes_, std::vector<bool>{true});
  const std::string name = RegisteredName();
  ASSERT_FALSE(name.empty());

  EXPECT_EQ(ItemProperty(name, "Id"), "'quorrel'");
  EXPECT_EQ(ItemProperty(name, "IconName"), "'org.quorrel.Quorrel'");
  EXPECT_EQ(ItemProperty(name, "Menu"), "'/MenuBar'");
  EXPECT_EQ(ItemProperty(name, "ItemIsMenu"), "false");
  EXPECT_EQ(ItemProperty(name, "IconPixmap"),
            "[(2, 2, [0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f])]")
      << "the pixels as given, in order";

  // A click, and one with the token a Wayland panel gives first, which is
  // good for that click only.
  for (const char* token : {"", "panel-token_1", ""}) {
    if (*token != '\0') {
      GVariant* given = Call(name, SniItem::kItemPath, "org.kde.StatusNotifierItem", "ProvideXdgActivationToken",
                             g_variant_new("(s)", token));
      ASSERT_NE(given, nullptr);
      g_variant_unref(given);
    }
    GVariant* reply = Call(name, SniItem::kItemPath, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0));
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  }
  EXPECT_EQ(tokens_, (std::vector<std::string>{"", "panel-token_1", ""}));
  GVariant* reply = nullptr;

  // The menu as the panel lays it out: labels under the root, a separator
  // between, each with the id it is chosen by.
  reply = Call(name, SniItem::kMenuPath, "com.canonical.dbusmenu", "GetLayout",
               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_NE(reply, nullptr);
  gchar* printed = g_variant_print(reply, FALSE);
  const std::string layout = printed;
  g_free(printed);
  g_variant_unref(reply);
  EXPECT_NE(layout.find("(1, {'label': <'Restore'>}, @av [])"), std::string::npos) << layout;
  EXPECT_NE(layout.find("(2, {'type': <'separator'>}, @av [])"), std::string::npos) << layout;
  EXPECT_NE(layout.find("(3, {'label': <'Exit'>}, @av [])"), std::string::npos) << layout;

  for (const int id : {3, 2, 1, 4, 0}) {  // a separator, an unknown id and the root choose nothing
    reply = Call(name, SniItem::kMenuPath, "com.canonical.dbusmenu", "Event",
                 g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (reply != nullptr) g_variant_unref(reply);
  }
  reply = Call(name, SniItem::kMenuPath, "com.canonical.dbusmenu", "Event",
               g_variant_new("(isvu)", 1, "hovered", g_variant_new_int32(0), 0u));
  if (reply != nullptr) g_variant_unref(reply);
  EXPECT_EQ(chosen_, (std::vector<int>{9, 7}));

  // Some panels send their clicks in groups.
  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&events, "(isvu)", 1, "clicked", g_variant_new_int32(0), 0u);
  g_variant_builder_add(&events, "(isvu)", 99, "clicked", g_variant_new_int32(0), 0u);
  reply = Call(name, SniItem::kMenuPath, "com.canonical.dbusmenu", "EventGroup", g_variant_new("(a(isvu))", &events));
  ASSERT_NE(reply, nullptr);
  printed = g_variant_print(reply, FALSE);
  EXPECT_STREQ(printed, "([99],)");
  g_free(printed);
  g_variant_unref(reply);
  EXPECT_EQ(chosen_, (std::vector<int>{9, 7, 7}));
}

// At the start of a session the program may come before the panel: it is
// told there is no watcher (and shows its fallback), takes the watcher that
// comes later, and is told when that one goes.
TEST_F(SniItemTest, FollowsTheWatcherThatComesAndGoes) {
  MakeItem();
  ASSERT_TRUE(Until([&] { return item_->Decided(); }, 10s));
  EXPECT_FALSE(item_->Shown());
  EXPECT_EQ(changes_, std::vector<bool>{false});

  ASSERT_TRUE(StartWatcher());
  ASSERT_TRUE(Until([&] { return item_->Shown(); }, 10s)) << "the watcher that came later took the item";
  EXPECT_FALSE(RegisteredName().empty());
  EXPECT_TRUE(SniItem::WatcherRuns());

  bus_.StopMocks();
  ASSERT_TRUE(Until([&] { return !item_->Shown(); }, 10s)) << "the watcher's end was noticed";
  EXPECT_FALSE(SniItem::WatcherRuns());
  EXPECT_EQ(changes_, (std::vector<bool>{false, true, false}));
}

// The item goes with its object: a panel that asks then gets an error, not
// a call into freed memory.
TEST_F(SniItemTest, GoneItemAnswersNothing) {
  ASSERT_TRUE(StartWatcher());
  MakeItem();
  ASSERT_TRUE(Until([&] { return item_->Shown(); }, 10s));
  const std::string name = RegisteredName();
  item_.reset();
  GVariant* reply = Call(name, SniItem::kItemPath, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0));
  EXPECT_EQ(reply, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
  EXPECT_TRUE(tokens_.empty());
}

}  // namespace

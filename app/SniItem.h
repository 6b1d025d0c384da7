#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;

// The tray icon of today's desktops (KDE, GNOME with its AppIndicator
// extension, most Wayland panels): an org.kde.StatusNotifierItem on the
// session bus with a com.canonical.dbusmenu menu, registered with the
// StatusNotifierWatcher whenever one runs, at the start or later. Without a
// bus or a watcher it stays unregistered and the caller shows a fallback.
// Knows no toolkit. Thread contract: made, used and destroyed on the
// thread that runs the default main context (the user-interface thread);
// every handler is called there.
class SniItem {
 public:
  struct MenuEntry {
    int id = 0;          // handed back to `Handlers::menu`
    std::string label;   // empty: a separator
  };
  struct Pixmap {
    int size = 0;                    // square
    std::vector<std::uint8_t> argb;  // size * size pixels, ARGB32 in network byte order
  };
  struct Handlers {
    // A click on the icon, with the activation token the panel gave for it
    // (empty if none).
    std::function<void(const std::string& token)> activate;
    std::function<void(int id)> menu;   // an entry of its menu chosen
    std::function<void(bool shown)> changed;  // the watcher took the item, or went
  };

  SniItem(std::string id, std::string title, std::string iconName, std::vector<Pixmap> pixmaps,
          std::vector<MenuEntry> menu, Handlers handlers);
  ~SniItem();
  SniItem(const SniItem&) = delete;
  SniItem& operator=(const SniItem&) = delete;

  // Whether a watcher has taken the item and so shows it.
  bool Shown() const { return shown_; }
  // Whether the first answer is in: a watcher took the item, or there is
  // no bus or no watcher.
  bool Decided() const { return decided_; }

  // Whether a watcher runs now: a short call on the bus, which waits.
  static bool WatcherRuns();

  static constexpr const char* kItemPath = "/StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";

 private:
  friend struct SniItemCalls;
  void Connected(GDBusConnection* bus);
  void SetShown(bool shown);

  std::string id_;
  std::string title_;
  std::string iconName_;
  std::vector<Pixmap> pixmaps_;
  std::vector<MenuEntry> menu_;
  std::string token_;  // given by the panel just before its Activate
  Handlers handlers_;
  GCancellable* cancel_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  unsigned itemObject_ = 0;
  unsigned menuObject_ = 0;
  unsigned watch_ = 0;
  bool shown_ = false;
  bool decided_ = false;
};

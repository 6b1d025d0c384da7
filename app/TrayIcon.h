#pragma once

#include <memory>
#include <string>

class MainFrame;
class SniItem;

// The tray icon: a StatusNotifierItem where the desktop runs a watcher for
// one (KDE, GNOME's AppIndicator extension, most Wayland panels), else the
// XEmbed icon of older X11 trays, which docks when such a tray appears. A
// click restores the window; the menu offers "Restore" and "Exit".
// User-interface thread only.
class TrayIcon {
 public:
  explicit TrayIcon(MainFrame& frame);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Whether the icon can be seen at the moment.
  bool Present() const;
  // Whether this desktop can show the icon: X11, where a tray may come
  // later, or a watcher that runs now. Asks the bus, briefly.
  static bool Possible();

 private:
  class XEmbedIcon;
  void Restore(const std::string& token);
  void Exit();
  void ShowFallback(bool show);

  MainFrame& frame_;
  std::unique_ptr<SniItem> item_;
  std::unique_ptr<XEmbedIcon> xembed_;
  bool xembedShown_ = false;
};

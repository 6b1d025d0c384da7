#pragma once

#include <array>
#include <cstdint>
#include <string>

class XmlDocument;

// What the user set up outside the bid list, as quorrel.xml keeps it: the
// three options, the site clock's offset, the main window's placement and
// its bars. The list's layout is kept beside it (ListLayout).
struct ProgramSettings {
  bool loadAutomatically = false;  // only the user turns it on
  bool minimizeToTray = true;
  bool checkUpdates = true;
  int timeOffset = 0;                                // hours, at most kMostTimeOffset either way
  std::array<int, 4> windowRect{100, 100, 750, 350};  // left, top, right, bottom: the normal position
  // The window manager's frame around the window (left, right, top,
  // bottom) when last saved under X11: windowRect includes it, and the
  // next start needs it before the window manager can tell it again.
  std::array<int, 4> windowFrame{0, 0, 0, 0};
  int showState = 1;                                  // 1 normal, 2 minimised, 3 maximised
  int placementFlags = 0;
  bool toolbarVisible = true;
  bool statusBarVisible = true;
  // Kept in the "extras" group (SettingsExtras).
  bool keepAwake = true;      // no sleep while a bid is due
  bool notifications = true;  // desktop notifications of bids' results
  // The bids go to quorrel-engine, which the window starts and attaches to,
  // so that closing the window leaves them running.
  bool keepSniping = false;
  // The last of an engine on its own that a window of this list saw: its
  // run, its last event, and when (wall clock, µs since 1970), so that the
  // next attach tells only what came after. Empty run: none seen yet.
  std::string engineRun;
  std::uint64_t engineEvent = 0;
  std::int64_t engineSeen = 0;
};

constexpr int kMostTimeOffset = 24;  // hours: a day

// The "options" and "UI" groups under the document's current (root)
// element. False when a group is missing; the others are read all the same,
// and a missing element keeps its field. Only the exact word "true" is true.
bool ReadSettings(XmlDocument& document, ProgramSettings& settings);
void WriteSettings(XmlDocument& document, const ProgramSettings& settings);

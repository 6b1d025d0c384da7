#pragma once

#include <string>

class wxTopLevelWindow;

// What GTK runs on, X11 or Wayland, and what differs between them: how a
// window is brought forward at another program's request. User-interface
// thread only.
namespace DisplayServer {

bool IsX11();
bool IsWayland();

// Raises `window` with the activation token (XDG_ACTIVATION_TOKEN or
// DESKTOP_STARTUP_ID) of whatever asked for it: a compositor refuses the
// raise of a program that had no input since it started, unless it is
// given a token. Without one, the plain raise.
void Present(wxTopLevelWindow& window, const std::string& token);

// A token given by another program (a notification server's, for the
// action chosen on it) for the next time a window comes forward.
void UseActivationToken(const std::string& token);

// Before GTK starts: names the program as its desktop entry does, so that
// a Wayland shell finds its icon and launcher (X11 keeps the class
// "Quorrel" the entry names), and keeps the activation token the program
// was started with, which GTK takes out of the environment when it starts.
void BeforeToolkit(const char* appId);
// That token, or empty.
const std::string& StartupToken();

}  // namespace DisplayServer

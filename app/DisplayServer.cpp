// GTK 3 and GDK's X11 and Wayland back ends.
#include "app/DisplayServer.h"

#include <wx/toplevel.h>

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstdlib>

namespace DisplayServer {

bool IsX11() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  // Checked at run time, since both back ends may be compiled in.
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
#else
  return false;
#endif
}

bool IsWayland() {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
#else
  return false;
#endif
}

void UseActivationToken(const std::string& token) {
  // An empty token changes nothing.
  if (token.empty()) return;
#ifdef GDK_WINDOWING_WAYLAND
  if (IsWayland()) gdk_wayland_display_set_startup_notification_id(gdk_display_get_default(), token.c_str());
#endif
#ifdef GDK_WINDOWING_X11
  if (IsX11()) gdk_x11_display_set_startup_notification_id(gdk_display_get_default(), token.c_str());
#endif
}

void Present(wxTopLevelWindow& window, const std::string& token) {
  GtkWidget* widget = window.GetHandle();
  // Without a token or a GtkWindow handle, only the plain Raise below runs.
  if (!token.empty() && widget != nullptr && GTK_IS_WINDOW(widget)) {
#ifdef GDK_WINDOWING_WAYLAND
    if (IsWayland()) gdk_wayland_display_set_startup_notification_id(gdk_display_get_default(), token.c_str());
#endif
    // On X11 the id goes with the window; under Wayland GTK takes the
    // display's for the next present as well.
    if (IsX11()) gtk_window_set_startup_id(GTK_WINDOW(widget), token.c_str());
    gtk_window_present(GTK_WINDOW(widget));
  }
  // Runs in every case, after the GTK present as well.
  window.Raise();
}

namespace {
std::string& Token() {
  // A function-local static, created on first use.
  static std::string token;
  return token;
}
}  // namespace

void BeforeToolkit(const char* appId) {
  g_set_prgname(appId);
  gdk_set_program_class("Quorrel");
  // XDG_ACTIVATION_TOKEN is looked at first. DESKTOP_STARTUP_ID is taken only while the token is
  // still empty, and a token kept by an earlier call stays.
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (Token().empty() && value != nullptr) Token() = value;
  }
}

// Empty when neither variable was set before BeforeToolkit ran.
const std::string& StartupToken() { return Token(); }

}  // namespace DisplayServer

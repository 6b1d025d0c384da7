// X11: Xlib's I/O error handler, which GDK set to end the process.
#include "app/DisplayLoss.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdio>
#include <unistd.h>

#include <X11/Xlib.h>

namespace {
std::function<void()>* lastSave = nullptr;

int DisplayLost(Display*) {
  std::fputs("Quorrel: the connection to the display is lost; saving the settings and the bid list.\n", stderr);
  if (lastSave != nullptr && *lastSave) {
    // Once: a call the save makes may fail the same way.
    std::function<void()> save = std::move(*lastSave);
    *lastSave = nullptr;
    save();
  }
  std::fflush(stderr);
  ::_exit(1);
}
}  // namespace

void SaveWhenTheDisplayIsLost(std::function<void()> save) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  static std::function<void()> kept;
  kept = std::move(save);
  lastSave = &kept;
  XSetIOErrorHandler(&DisplayLost);
#else
  (void)save;
#endif
}

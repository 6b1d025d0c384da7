#pragma once

#include <functional>

// The X server can go away under the program (its session ended, it
// crashed). GDK then ends the process at once; `save` runs first, on the
// user-interface thread inside the failing X call: it must not touch the
// display. The process then ends with 1, as GDK would have.
//
// User-interface thread; after the toolkit has opened the display.
void SaveWhenTheDisplayIsLost(std::function<void()> save);

#pragma once

#include <chrono>

// GTK's accessibility bridge asks the session bus for the accessibility
// bus at start and waits for the answer up to a minute, before the program
// can show a window or place a due bid. When the bus does not answer a
// ping within `patience`, the bridge is left out for this run
// (NO_AT_BRIDGE=1), and stderr says so; a bus that answers keeps it.
//
// Before the toolkit starts, on the main thread.
void LeaveOutTheAccessibilityBridgeIfTheBusHangs(std::chrono::milliseconds patience);

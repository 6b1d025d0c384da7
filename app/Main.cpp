// Quorrel's entry point.
#include "app/QuorrelApp.h"
#include "app/SessionBusProbe.h"

wxIMPLEMENT_APP_NO_MAIN(QuorrelApp);

int main(int argc, char** argv) {
  // Before GTK starts: its bridge would hold the start while a bid may be due.
  LeaveOutTheAccessibilityBridgeIfTheBusHangs(std::chrono::milliseconds(1500));
  return wxEntry(argc, argv);
}

// Quorrel's entry point.
#include "app/QuorrelApp.h"
#include "app/SessionBusProbe.h"

#include <cstdio>
#include <cstring>

wxIMPLEMENT_APP_NO_MAIN(QuorrelApp);

namespace {
constexpr const char* kUsage =
    "Usage: quorrel [--help] [--version]\n"
    "Quorrel, a desktop auction sniper: it places your bids in the last seconds.\n"
    "Started again while it runs, it brings the running copy to the front.\n\n"
    "  --help      this text\n"
    "  --version   the version\n";
}  // namespace

// Answered before the toolkit starts: these need no window, nor a display.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("quorrel %s\n", QUORREL_VERSION);
      return 0;
    }
  }
  // Before GTK starts: its bridge would hold the start while a bid may be due.
  LeaveOutTheAccessibilityBridgeIfTheBusHangs(std::chrono::milliseconds(1500));
  return wxEntry(argc, argv);
}

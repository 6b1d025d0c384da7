// Quorrel's entry point.
#include "app/EndSignals.h"
#include "app/QuorrelApp.h"
#include "app/SessionBusProbe.h"

#include <cstdio>
#include <cstring>

wxIMPLEMENT_APP_NO_MAIN(QuorrelApp);

namespace {
constexpr const char* kUsage =
    "Usage: quorrel [--connect [USER@]HOST] [--help] [--version]\n"
    "Quorrel, a desktop auction sniper: it places your bids in the last seconds.\n"
    "Started again while it runs, it brings the running copy to the front.\n\n"
    "  --connect [USER@]HOST   the window of the engine on HOST, reached through ssh\n"
    "                          (quorrel-engine runs there; $QUORREL_SSH replaces \"ssh\")\n"
    "  --help                  this text\n"
    "  --version               the version\n";

int UsageError(const char* problem) {
  std::fprintf(stderr, "quorrel: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}
}  // namespace

// Answered before the toolkit starts: these need no window, nor a display.
int main(int argc, char** argv) {
  EndSignals::HeardFromNowOn();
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
  // Taken out before the toolkit sees the arguments.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--connect") != 0) continue;
    // A host that looks like an option would reach ssh as one.
    if (i + 1 >= argc || argv[i + 1][0] == '-' || argv[i + 1][0] == '\0') return UsageError("--connect needs [USER@]HOST");
    QuorrelApp::connectTarget = argv[i + 1];
    for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
    argc -= 2;
    --i;
  }
  // Before GTK starts: its bridge would hold the start while a bid may be due.
  LeaveOutTheAccessibilityBridgeIfTheBusHangs(std::chrono::milliseconds(1500));
  return wxEntry(argc, argv);
}

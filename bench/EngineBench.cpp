// The engine in its own process: quorrel-engine with N bids (default 500)
// on auctions that end in hours, against the practice site in this
// process, once it has read them all. Prints the attach time (from a
// client's connect to the whole state received; median and worst of
// ROUNDS, default 20, and the state's size), and the latency of an event
// from one client to another (an `add` sent by one to its `bid` event at
// the other; median and 99th percentile over 100 adds, each of which the
// engine also saves).
//   build/bench/engine_bench [ENGINE] [N] [ROUNDS]
#include "BenchSupport.h"
#include "PracticeSite.h"
#include "ProgramRun.h"
#include "bids/BidList.h"
#include "service/EngineConnection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool Attach(EngineConnection& connection, const std::string& socket, json* state) {
  std::string problem;
  if (!connection.OpenLocal(socket, problem) || !connection.Hello("engine_bench", problem)) {
    std::fprintf(stderr, "engine_bench: %s\n", problem.c_str());
    return false;
  }
  auto greeting = connection.Receive(30'000, problem);
  if (!greeting || greeting->value("type", "") != "state") {
    std::fprintf(stderr, "engine_bench: no state: %s\n", problem.c_str());
    return false;
  }
  if (state) *state = std::move(*greeting);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string engine = argc > 1 ? argv[1] : "build/quorrel-engine";
  const int n = argc > 2 ? std::max(1, std::atoi(argv[2])) : 500;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
  constexpr int kAdds = 100;

  ProgramRun run(engine, "engine");
  PracticeSiteOptions options;
  options.port = 0;
  options.liveAuctions = 0;
  options.otherBidders = false;
  options.logPath = run.Folder() + "site.log";
  PracticeSite site(options);
  if (!site.Start()) return 1;
  BidList list;
  for (int i = 0; i < n; ++i) {
    Bid bid;
    bid.SetItem(site.AddAuction({}, 3 * 3600 + i, 1.0, "rival"));
    bid.SetMaxBid(50.0f);
    bid.SetMargin(10);
    list.AddBid(bid);
  }
  std::vector<std::uint32_t> added;
  for (int i = 0; i < kAdds; ++i) added.push_back(site.AddAuction({}, 4 * 3600 + i, 1.0, "rival"));
  if (!run.Prepare(site, list) || !run.StartEngine(engine)) {
    std::fprintf(stderr, "engine_bench: %s did not start\n", engine.c_str());
    return 1;
  }
  // The list as it stands once every page is read.
  const bool read = WaitUntil([&] {
    const auto lines = ReadLines(options.logPath);
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return IsRequestFor(line, "/ws/ViewItem"); }) >= n;
  }, 120'000);
  if (!read) std::fprintf(stderr, "engine_bench: not every page was read in 120 s\n");

  std::vector<double> attach;
  std::size_t stateBytes = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    EngineConnection client;
    json state;
    if (!Attach(client, run.EngineSocket(), &state)) return 1;
    attach.push_back(MsSince(start));
    stateBytes = Protocol::Line(state).size();
  }
  std::sort(attach.begin(), attach.end());

  EngineConnection sender, watcher;
  if (!Attach(sender, run.EngineSocket(), nullptr) || !Attach(watcher, run.EngineSocket(), nullptr)) return 1;
  std::vector<double> latency;
  std::string problem;
  int tag = 0;
  for (const std::uint32_t item : added) {
    const auto start = Clock::now();
    if (!sender.Send({{"type", "command"}, {"tag", ++tag}, {"command", "add"}, {"item", item}, {"maxBid", 50}})) return 1;
    for (;;) {
      const auto message = watcher.Receive(30'000, problem);
      if (!message) {
        std::fprintf(stderr, "engine_bench: %s\n", problem.c_str());
        return 1;
      }
      if (message->value("event", "") == "bid" && (*message)["bid"].value("item", 0u) == item) break;
    }
    latency.push_back(MsSince(start));
    for (;;) {  // the sender's own events, up to its reply
      const auto message = sender.Receive(30'000, problem);
      if (!message) return 1;
      if (message->value("type", "") == "reply" && message->value("tag", 0) == tag) break;
    }
  }
  std::sort(latency.begin(), latency.end());
  const int exitCode = run.StopEngine();

  std::printf("quorrel-engine with %d bids%s\n", n, read ? ", every page read" : "");
  std::printf("| attach (ms): median | worst | of | state | event, client to client (ms): median | p99 | of | engine exit |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  std::printf("| %.1f | %.1f | %d | %zu KB | %.1f | %.1f | %d | %d |\n", Percentile(attach, 0.5), attach.back(), rounds,
              stateBytes / 1024, Percentile(latency, 0.5), Percentile(latency, 0.99), kAdds, exitCode);
  return 0;
}

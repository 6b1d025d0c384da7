// Snipe timing: the real program against the practice site at emulated
// round trips (default 0, 50, 150 and 300 ms), on a site clock hours and odd
// seconds off the local one (default 3 h 17 s behind). Each run: an item
// whose page matches nothing stands first, so the error report is open from
// the start and nobody closes it; one bid's setup never answers; eight
// auctions end one a second with margins that put all eight commits in the
// same second; eight more end with margins from 3 to 30 s; eight early
// ones end first, so that reads of their results are in flight later, and
// once the start-up reads are in, the pages of all but the same-second
// auctions take 1.5 s to come.
// Prints, per round trip and per bid, how many seconds before its end each
// commit reached the site minus its margin (positive: early), then the
// spread and the share within a tenth of a second.
// Over HTTPS (the location "USA (secure)" on the site's TLS listener) it
// also prints how many commits went out on a new connection, that is,
// with a handshake between the bid's setup and its commit. Beside each
// deviation, in brackets, how wide the program's estimate of the site's
// clock was when the commit left (from its history).
// With ENGINE (the path of quorrel-engine), the engine runs in its own
// process on the run's files and the program attaches to it as its window:
// the commits are the engine's, the error report the window's.
//   xvfb-run -a build/bench/snipe_bench [PROGRAM] [RTTS] [SITE_CLOCK_OFFSET] [http|https] [CONDITIONS] [ENGINE]
//   RTTS: comma-separated milliseconds, e.g. 0,50,150,300
//   CONDITIONS: comma-separated, each run on its own (default plain):
//     plain      as above
//     jitter     each half of an exchange up to 30 % of it longer, at random
//     idle       the site closes connections idle for 2 s
//     postclose  the site closes the connection after every POST (from the
//                program's old browser agent, as nginx does)
//     busy       two processes keep both cores busy
//     slowsetup  bid setups are answered after 2.5 s
//     slowing    the round trip doubles 15 s before the first moment
//     all        every one of these at once
#include "BenchSupport.h"
#include "PracticeSite.h"
#include "ProgramRun.h"
#include "bids/BidList.h"
#include "service/EngineConnection.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

bool IsPageRead(const std::string& line) { return IsRequestFor(line, "/ws/ViewItem"); }

struct Auction {
  std::int64_t endSite;
  int margin;
  const char* group;
};

struct Conditions {
  std::string name = "plain";
  bool jitter = false, idle = false, postClose = false, busy = false, slowSetup = false, slowing = false;
};

bool ConditionsNamed(const std::string& name, Conditions& c) {
  c = Conditions{};
  c.name = name;
  const bool all = name == "all";
  c.jitter = all || name == "jitter";
  c.idle = all || name == "idle";
  c.postClose = all || name == "postclose";
  c.busy = all || name == "busy";
  c.slowSetup = all || name == "slowsetup";
  c.slowing = all || name == "slowing";
  return all || name == "plain" || c.jitter || c.idle || c.postClose || c.busy || c.slowSetup || c.slowing;
}

// Processes that keep a core busy for as long as this lives.
class Burners {
 public:
  explicit Burners(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        volatile unsigned long spins = 0;
        for (;;) spins = spins + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Burners() {
    for (const pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  Burners(const Burners&) = delete;
  Burners& operator=(const Burners&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// The estimate's width the program logged with each commit, by item (s).
std::map<std::uint32_t, double> ClockWidths(const std::string& historyPath) {
  std::map<std::uint32_t, double> widths;
  const std::string mark = "known to ";
  for (const std::string& line : ReadLines(historyPath)) {
    if (line.find("\tCommit sent\t") == std::string::npos) continue;
    const std::size_t third = line.find('\t', line.find('\t') + 1);
    const std::size_t at = line.find(mark);
    if (third == std::string::npos || at == std::string::npos) continue;
    widths[static_cast<std::uint32_t>(std::strtoul(line.c_str() + third + 1, nullptr, 10))] =
        std::atof(line.c_str() + at + mark.size());
  }
  return widths;
}

struct Figures {
  int rtt;
  std::vector<double> offsets;  // sorted
  int committed = 0, due = 0, within = 0, within50 = 0, withReadInFlight = 0, commitsOnNewConnections = 0;
  double widest = 0;
  bool stalledCommitted = false;
  int exitCode = 0;
  int engineExitCode = -1;  // with an engine of its own
  bool attached = false;    // the window took the engine's client place
};

// The number of clients the engine counts.
int EngineClients(const std::string& socket) {
  EngineConnection connection;
  std::string problem;
  if (!connection.OpenLocal(socket, problem) || !connection.Hello("snipe_bench", problem)) return -1;
  const auto reply = connection.Call({{"command", "status"}}, problem);
  return reply ? reply->value("clients", 0) - 1 : -1;
}

Figures RunAt(const std::string& program, int rttMs, std::int64_t clockOffset, bool secure, const Conditions& c,
              const std::string& engine) {
  Figures figures;
  figures.rtt = rttMs;
  ProgramRun run(program, "snipe");
  PracticeSiteOptions options;
  options.port = 0;
  options.liveAuctions = 0;
  options.otherBidders = false;
  options.clockOffset = clockOffset;
  options.rttMs = rttMs;
  options.logPath = run.Folder() + "site.log";
  if (c.jitter) options.jitterMs = rttMs * 3 / 20;  // 30 % of each half
  if (c.idle) options.idleCloseSeconds = 2;
  options.keepAliveDisableMsie6 = c.postClose;
  if (c.slowSetup) options.slowSetupMs = 2500;
  if (secure) {
    options.tlsPort = 0;
    options.tlsCertificate = QUORREL_PRACTICE_TLS "/site.pem";
    options.tlsKey = QUORREL_PRACTICE_TLS "/site.key";
  }
  PracticeSite site(options);
  if (!site.Start()) return figures;

  std::map<std::uint32_t, Auction> auctions;
  BidList list;
  const auto add = [&](std::int64_t secondsToEnd, int margin) {
    const std::uint32_t item = site.AddAuction({}, secondsToEnd, 1.0, "rival");
    Bid bid;
    bid.SetItem(item);
    bid.SetMaxBid(50.0f);
    bid.SetMargin(margin);
    list.AddBid(bid);
    return item;
  };
  const std::uint32_t broken = add(3600, 10);
  site.SetFault(broken, "nomatch");
  for (int i = 0; i < 8; ++i) {
    const std::uint32_t item = add(30 + 2 * i, 3 + i % 4);
    auctions[item] = {site.EndTime(item), 3 + i % 4, "early"};
  }
  // All eight commits due in the same second: ends one a second apart,
  // margins one more each.
  for (int i = 0; i < 8; ++i) {
    const std::uint32_t item = add(55 + i, 5 + i);
    auctions[item] = {site.EndTime(item), 5 + i, "same second"};
  }
  const std::uint32_t stalled = add(56, 6);
  site.SetFault(stalled, "stallsetup");
  for (int i = 0; i < 8; ++i) {
    const int margin = 3 + (i * 9) % 28;
    const std::uint32_t item = add(62 + 2 * i + margin, margin);
    auctions[item] = {site.EndTime(item), margin, "other margins"};
  }
  std::int64_t lastEnd = 0, firstMoment = std::numeric_limits<std::int64_t>::max();
  for (const auto& entry : auctions) {
    lastEnd = std::max(lastEnd, entry.second.endSite);
    firstMoment = std::min(firstMoment, entry.second.endSite - entry.second.margin);
  }
  std::unique_ptr<Burners> burners;
  if (c.busy) burners = std::make_unique<Burners>(2);
  if (!run.Prepare(site, list, secure ? "USA (secure)" : "USA")) return figures;
  if (!engine.empty() && !run.StartEngine(engine)) {
    std::fprintf(stderr, "snipe_bench: %s did not start\n", engine.c_str());
    return figures;
  }
  if (!run.Start()) return figures;
  if (!engine.empty()) {
    figures.attached = WaitUntil([&] { return EngineClients(run.EngineSocket()) >= 1; }, 20000);
  }

  // The start-up reads first, at full speed; then the pages of the early
  // and the other-margins auctions are slow.
  WaitUntil([&] {
    const auto lines = ReadLines(options.logPath);
    return std::count_if(lines.begin(), lines.end(), IsPageRead) >= static_cast<long>(list.RowCount());
  }, 20000);
  for (const auto& entry : auctions) {
    if (std::string(entry.second.group) != "same second") site.SetFault(entry.first, "slow");
  }

  bool slowed = false;
  while (site.SiteNow() < lastEnd + 6) {
    if (c.slowing && !slowed && site.SiteNow() >= firstMoment - 15) {
      site.SetRoundTrip(2 * rttMs);
      slowed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  burners.reset();
  figures.exitCode = run.Stop();
  if (!engine.empty()) figures.engineExitCode = run.StopEngine();
  site.Stop();
  const std::map<std::uint32_t, double> widths = ClockWidths(run.Folder() + "logs/history.log");

  const auto log = ReadLines(options.logPath);
  std::vector<std::int64_t> readsDone;
  for (const std::string& line : log) {
    if (IsPageRead(line)) readsDone.push_back(NumberField(line, "local_ms"));
  }
  std::map<std::uint32_t, double> offsetOf;
  for (const std::string& line : log) {
    if (!IsRequestFor(line, "/ws/AcceptBid")) continue;
    const auto found = auctions.find(ItemOf(line));
    if (found == auctions.end()) {
      if (ItemOf(line) == stalled) figures.stalledCommitted = true;
      continue;
    }
    const std::int64_t localMs = NumberField(line, "local_ms");
    const double siteSeconds = (localMs + clockOffset * 1000.0) / 1000.0;
    const double offset = found->second.endSite - siteSeconds - found->second.margin;  // > 0: early
    offsetOf[found->first] = offset;
    figures.commitsOnNewConnections += line.find("\"new_connection\":true") != std::string::npos;
    figures.withReadInFlight += std::any_of(readsDone.begin(), readsDone.end(), [&](std::int64_t done) {
      return done >= localMs && done - PracticeSite::kSlowPageMs - 2 * rttMs <= localMs;
    });
  }
  std::printf("\n%s, round trip %d ms: commit arrival minus margin, per bid (s, positive: early; "
              "[the clock estimate's width])\n",
              c.name.c_str(), rttMs);
  for (const char* group : {"early", "same second", "other margins"}) {
    std::printf("  %-14s", group);
    for (const auto& [item, auction] : auctions) {
      if (std::string(auction.group) != group) continue;
      const auto offset = offsetOf.find(item);
      if (offset == offsetOf.end()) {
        std::printf("  missing");
      } else {
        const auto width = widths.find(item);
        std::printf(" %+.3f", offset->second);
        if (width != widths.end()) {
          std::printf(" [%.3f]", width->second);
          figures.widest = std::max(figures.widest, width->second);
        } else {
          std::printf(" [-]");
        }
      }
    }
    std::printf("\n");
  }
  figures.due = static_cast<int>(auctions.size());
  for (const auto& [item, offset] : offsetOf) {
    figures.offsets.push_back(offset);
    figures.within += std::fabs(offset) <= 0.1;
    figures.within50 += std::fabs(offset) <= 0.05;
  }
  figures.committed = static_cast<int>(figures.offsets.size());
  std::sort(figures.offsets.begin(), figures.offsets.end());
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : "build/quorrel";
  std::vector<int> rtts;
  std::stringstream list(argc > 2 ? argv[2] : "0,50,150,300");
  for (std::string rtt; std::getline(list, rtt, ',');) rtts.push_back(std::atoi(rtt.c_str()));
  const std::int64_t offset = argc > 3 ? std::atoll(argv[3]) : -3 * 3600 - 17;
  const std::string engine = argc > 6 ? argv[6] : "";
  const bool secure = argc > 4 && std::string(argv[4]) == "https";
  std::vector<Conditions> conditions;
  std::stringstream named(argc > 5 ? argv[5] : "plain");
  for (std::string name; std::getline(named, name, ',');) {
    Conditions c;
    if (!ConditionsNamed(name, c)) {
      std::fprintf(stderr, "snipe_bench: no conditions called %s\n", name.c_str());
      return 2;
    }
    conditions.push_back(c);
  }

  for (const Conditions& c : conditions) {
    std::vector<Figures> all;
    for (const int rtt : rtts) all.push_back(RunAt(program, rtt, offset, secure, c, engine));

    std::printf("\n%s, %s; site clock %+lld s; an error report open from the start; one setup stalled%s\n",
                c.name.c_str(), secure ? "HTTPS" : "HTTP", static_cast<long long>(offset),
                engine.empty() ? "" : "; the engine in its own process, the window attached");
    for (const Figures& f : all) {
      if (!engine.empty()) {
        std::printf("  %d ms: window %s, engine exit %d\n", f.rtt, f.attached ? "attached" : "NOT attached",
                    f.engineExitCode);
      }
    }
    std::printf("| round trip | committed | within ±0.1 s | within ±0.05 s | min | median | max | widest estimate | "
                "read in flight | commits on a new connection | stalled one committed | exit |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Figures& f : all) {
      if (f.offsets.empty()) {
        std::printf("| %d ms | 0 of %d | | | | | | | | | | %d |\n", f.rtt, f.due, f.exitCode);
        continue;
      }
      std::printf("| %d ms | %d of %d | %d | %d | %+.3f | %+.3f | %+.3f | %.3f | %d | %d | %s | %d |\n", f.rtt,
                  f.committed, f.due, f.within, f.within50, f.offsets.front(), Percentile(f.offsets, 0.5),
                  f.offsets.back(), f.widest, f.withReadInFlight, f.commitsOnNewConnections,
                  f.stalledCommitted ? "yes" : "no", f.exitCode);
    }
  }
  return 0;
}

// practice-site: a small auction site on 127.0.0.1 to rehearse against.
//   practice-site [--port N] [--offset SECONDS] [--auctions N] [--log FILE]
//                 [--no-other-bidders] [--require-presignin] [--maintenance]
//                 [--stable VERSION] [--beta VERSION] [--seed N] [--rtt MS]
//                 [--tls-port N [--tls-cert FILE] [--tls-key FILE]] [--no-keep-alive]
//                 [--encoding gzip|identity] [--jitter MS] [--idle-close S]
//                 [--slow-setup MS] [--keepalive-disable-msie6] [--first-item N]
//                 [--help] [--version]
// The TLS files default to those in practice-tls/ of the program's data
// folder: the build's, beside this program; installed, the user's own,
// made at the first start over TLS. Unless given, the seed and the first item number are new at
// every start: a bid list of an earlier run must not meet its old items
// again as new auctions.
// Ends on SIGINT or SIGTERM.
#include "PracticeCertificates.h"
#include "PracticeSite.h"
#include "site/DataPaths.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

const char kUsage[] =
    "Usage: practice-site [OPTION]...\n"
    "A small auction site on 127.0.0.1 to rehearse sniping against. Ends on Ctrl+C.\n\n"
    "  --port N                  listen on 127.0.0.1:N (8480; 0: any free port)\n"
    "  --offset SECONDS          the site's clock ahead of the local one (negative: behind;\n"
    "                            set it while running: /control/clock?shift_ms=N)\n"
    "  --auctions N              running auctions kept (20)\n"
    "  --log FILE                a JSON line for every request\n"
    "  --no-other-bidders        nobody else bids\n"
    "  --require-presignin       sign-in works only after the pre-sign-in page\n"
    "  --maintenance             every page says the site is down for maintenance\n"
    "  --stable VERSION          the version /versionstable.txt publishes\n"
    "  --beta VERSION            the version /versionbeta.txt publishes\n"
    "  --seed N                  for the auctions and bidders made up (default: new at every start)\n"
    "  --first-item N            the first auction's item number (default: new at every start)\n"
    "  --rtt MS                  an emulated round trip (change it while running: /control/rtt?ms=N)\n"
    "  --jitter MS               each half of an exchange up to MS longer, at random\n"
    "  --idle-close S            close a kept connection idle S seconds (15)\n"
    "  --slow-setup MS           answer the bid setup MS after it arrived\n"
    "  --keepalive-disable-msie6 close the connection after a POST from MSIE 6 or older, as nginx does\n"
    "  --no-keep-alive           close the connection after every reply\n"
    "  --tls-port N              serve HTTPS on N too (0: any free port)\n"
    "  --tls-cert FILE           its certificate (practice-tls/site.pem)\n"
    "  --tls-key FILE            its key (practice-tls/site.key)\n"
    "  --encoding gzip|identity  compress pages so, not as the client prefers\n"
    "  --help                    this text\n"
    "  --version                 the version\n";

// A whole decimal number from `low` to `high`, else a clear refusal.
int Number(const std::string& option, const std::string& text, int low, int high) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high) {
    std::fprintf(stderr, "practice-site: %s takes a number from %d to %d, not \"%s\"\n", option.c_str(), low, high,
                 text.c_str());
    std::exit(2);
  }
  return static_cast<int>(value);
}

// 20 numbers for every second since 2026, so that a later start never
// reuses one of an earlier run's (which adds far fewer than 20 a second).
std::uint32_t FreshFirstItem(std::int64_t unixSeconds) {
  constexpr std::int64_t k2026 = 1767225600;
  return 1000000000u + static_cast<std::uint32_t>(((std::max(unixSeconds, k2026) - k2026) * 20) % 3000000000);
}

}  // namespace

int main(int argc, char** argv) {
  PracticeSiteOptions options;
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  options.firstItem = FreshFirstItem(now);
  options.seed = static_cast<unsigned>(now);
  const DataPaths paths = DataPaths::ForRunningProgram();
  const PracticeCertificates certificates(paths.PathOf("practice-tls"));
  options.tlsCertificate = certificates.CertificateFile();
  options.tlsKey = certificates.KeyFile();
  bool maintenance = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "practice-site: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("practice-site %s\n", QUORREL_VERSION);
      return 0;
    }
    if (arg == "--port") options.port = std::atoi(value().c_str());
    else if (arg == "--offset") options.clockOffset = std::atoll(value().c_str());
    else if (arg == "--auctions") options.liveAuctions = std::atoi(value().c_str());
    else if (arg == "--log") options.logPath = value();
    else if (arg == "--stable") options.stableVersion = value();
    else if (arg == "--beta") options.betaVersion = value();
    else if (arg == "--rtt") options.rttMs = std::max(0, std::atoi(value().c_str()));
    else if (arg == "--tls-port") options.tlsPort = std::max(0, std::atoi(value().c_str()));
    else if (arg == "--tls-cert") options.tlsCertificate = value();
    else if (arg == "--tls-key") options.tlsKey = value();
    else if (arg == "--no-keep-alive") options.keepAlive = false;
    else if (arg == "--jitter") options.jitterMs = Number(arg, value(), 0, 60'000);
    else if (arg == "--idle-close") options.idleCloseSeconds = Number(arg, value(), 1, 86'400);
    else if (arg == "--slow-setup") options.slowSetupMs = Number(arg, value(), 0, 600'000);
    else if (arg == "--keepalive-disable-msie6") options.keepAliveDisableMsie6 = true;
    else if (arg == "--encoding") {
      options.encoding = value();
      if (options.encoding != "gzip" && options.encoding != "identity") {
        std::fprintf(stderr, "practice-site: --encoding is gzip or identity\n");
        return 2;
      }
    }
    else if (arg == "--first-item") options.firstItem = static_cast<std::uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
    else if (arg == "--seed") options.seed = static_cast<unsigned>(std::atoi(value().c_str()));
    else if (arg == "--no-other-bidders") options.otherBidders = false;
    else if (arg == "--require-presignin") options.requirePreSignIn = true;
    else if (arg == "--maintenance") maintenance = true;
    else {
      std::fprintf(stderr, "practice-site: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }

  if (options.tlsPort >= 0 && options.tlsCertificate == certificates.CertificateFile() &&
      options.tlsKey == certificates.KeyFile()) {
    std::string failed;
    std::string error;
    bool made = paths.CreateFolders(&failed);
    if (!made) error = "cannot make the folder " + failed;
    made = made && certificates.Ensure(error);
    if (!made) {
      std::fprintf(stderr, "practice-site: no TLS certificate: %s\n", error.c_str());
      return 1;
    }
  }

  // Block the ending signals before any thread starts, then wait for one.
  sigset_t endings;
  sigemptyset(&endings);
  sigaddset(&endings, SIGINT);
  sigaddset(&endings, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &endings, nullptr);

  PracticeSite site(options);
  site.SetMaintenance(maintenance);
  if (options.tlsPort >= 0 && !site.TlsReady()) {
    std::fprintf(stderr, "practice-site: cannot use the TLS certificate %s with the key %s\n",
                 options.tlsCertificate.c_str(), options.tlsKey.c_str());
    return 1;
  }
  if (!site.Start()) {
    std::fprintf(stderr, "practice-site: cannot listen on %s:%d%s\n", options.address.c_str(),
                 options.port,
                 options.tlsPort >= 0 ? (" and " + std::to_string(options.tlsPort) + " (TLS: " +
                                         options.tlsCertificate + ", " + options.tlsKey + ")").c_str()
                                      : "");
    return 1;
  }
  std::printf("practice-site: http://%s/\n", site.Host().c_str());
  if (options.tlsPort >= 0) std::printf("practice-site: https://%s/\n", site.TlsHost().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&endings, &signal);
  site.Stop();
  return 0;
}

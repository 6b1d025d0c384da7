/*
 * Runs a practice auction site on cpp-httplib for the program's tests: a plain listener and, when
 * a TLS port is given, a TLS one. Route gives both the same handlers, and all shared state is
 * guarded by lock_. Each request first passes the pre-routing handler, which waits out the
 * emulated trip to the site and stamps the arrival. A page or control handler then builds the
 * reply. The post-routing handler adds the Date header, writes the log line and waits out the trip
 * back. Faults set per item change how item pages, bid setups and bid commits answer, and a Tend
 * thread ends, bids on and replaces auctions once a second until Stop.
 */
#include "PracticeSite.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>

namespace {

constexpr std::int64_t kPacificOffset = -8 * 3600;  // the site shows PST all year
// The step between bids. A new leader pays at most the old maximum plus this; a losing bid lifts
// the price to that bid plus this.
constexpr double kIncrement = 0.50;
// What a "strongrival" high bidder is prepared to pay.
constexpr double kStrongRivalMaximum = 1000.0;
// Each connection holds a pool thread for as long as it lives, sleeping
// ones included: enough for many bids with reads in flight at once.
constexpr std::size_t kPoolThreads = 128;

// A connection is served on one pool thread from its accept to its close,
// so the thread can tell its first request from the later ones.
thread_local bool tFreshConnection = false;
// Set by the pre-routing handler and read by Encode on the same thread, so each request sees its
// own header without locking.
thread_local std::string tAcceptEncoding;  // of the request being handled
// Also read by Log for the new_connection field.
thread_local bool tNewConnection = false;  // the request being handled came on a new connection
// When the request being handled reached the site, emulated distance included.
thread_local std::chrono::system_clock::time_point tArrival{};

// A task queue whose tasks each serve one whole connection. Marking the thread fresh before
// serving lets the pre-routing handler tell the first request apart; that handler then clears the
// mark.
class ConnectionPool : public httplib::ThreadPool {
 public:
  // `accepted` runs first on each new connection, before any TLS handshake.
  ConnectionPool(std::size_t threads, std::function<void()> accepted)
      : ThreadPool(threads), accepted_(std::move(accepted)) {}
  void enqueue(std::function<void()> serveConnection) override {
    ThreadPool::enqueue([this, serve = std::move(serveConnection)] {
      tFreshConnection = true;
      // Runs before serve. The connection is therefore counted, and for TLS a round trip waited
      // out, before the library reads any bytes.
      accepted_();
      serve();
    });
  }

 private:
  std::function<void()> accepted_;
};

std::string Gzip(const std::string& text) {
  z_stream stream{};
  // Window bits 16 + MAX_WBITS ask zlib for a gzip header and trailer rather than a zlib wrapper.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return {};
  }
  // Sized by deflateBound, so one deflate call with Z_FINISH can finish. Any other result gives an
  // empty string, which Encode takes as failure.
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
  // Trimmed to what deflate wrote.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return done ? out : std::string();
}

// The library's default adds SO_REUSEPORT, with which a second site on the
// same port would share it silently and serve the first one's clients.
void ExclusiveSocketOptions(socket_t socket) {
  int yes = 1;
  // Only SO_REUSEADDR, so a port held by a live site stays refused to a second bind.
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// "Mozilla/4.0 (compatible; MSIE 5.0; Win32)": what nginx's msie6 matches.
bool OldMsie(const std::string& agent) {
  // Reads the major version after the token: "6.0" gives 6 and matches, "7.0" gives 7 and does
  // not. No digits after the token means no match.
  const std::size_t at = agent.find("MSIE ");
  if (at == std::string::npos) return false;
  const char* version = agent.c_str() + at + 5;
  char* end = nullptr;
  const long major = std::strtol(version, &end, 10);
  return end != version && major <= 6;
}

// Port of an IPv4 or IPv6 address in host order; -1 for any other family, which never equals a
// listening port.
int PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// An auction added without a title gets a random kind and a random thing, such as "rare Teapot".
const std::array<const char*, 12> kThings = {
    "Brass telescope", "Tin robot", "Pocket watch", "Vinyl record", "Oil lamp", "Chess set",
    "Fountain pen", "Radio receiver", "Teapot", "Model locomotive", "Camera", "Typewriter"};
const std::array<const char*, 8> kKinds = {"antique", "boxed", "1950s", "rare", "working",
                                           "restored", "signed", "mint"};

std::string Money(double amount) {
  char text[64];
  std::snprintf(text, sizeof text, "US $%.2f", amount);
  return text;
}

// Escapes the four characters that could break markup or a double-quoted attribute.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Formats seconds since the epoch as UTC with strftime; the 64-byte buffer fits both formats used
// here.
std::string Format(std::int64_t time, const char* format) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[64];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

std::string Page(const std::string& title, const std::string& body) {
  return "<html><head><title>" + Escaped(title) + "</title></head>\n<body>\n" + body +
         "</body></html>\n";
}

// Matches the name only where it starts the header or follows a space or a semicolon, so
// "xpresignin=1" does not count for "presignin". For "a=2; presignin=1" it returns "1". The value
// runs to the next semicolon or the end, and a missing cookie gives an empty string.
std::string Cookie(const httplib::Request& request, const std::string& name) {
  const std::string cookies = request.get_header_value("Cookie");
  const std::string key = name + "=";
  std::size_t at = 0;
  while ((at = cookies.find(key, at)) != std::string::npos) {
    if (at == 0 || cookies[at - 1] == ' ' || cookies[at - 1] == ';') {
      const std::size_t end = cookies.find(';', at);
      return cookies.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
    }
    // A match inside a longer name is skipped and the search goes on.
    at += key.size();
  }
  return {};
}

}  // namespace

PracticeSite::PracticeSite(PracticeSiteOptions options)
    : options_(std::move(options)), server_(std::make_unique<httplib::Server>()),
      rttMs_(std::max(0, options_.rttMs)), random_(options_.seed) {
  nextItem_ = options_.firstItem;
  // If the log cannot be opened, log_ stays null and Log writes nothing.
  if (!options_.logPath.empty()) log_ = std::fopen(options_.logPath.c_str(), "a");
  Route(*server_, false);
  // A negative TLS port means no TLS listener. A certificate or key that fails to load still
  // builds the server, which Listen then rejects through is_valid.
  if (options_.tlsPort >= 0) {
    tlsServer_ = std::make_unique<httplib::SSLServer>(options_.tlsCertificate.c_str(),
                                                      options_.tlsKey.c_str());
    Route(*tlsServer_, true);
  }
  // AddLocked expects lock_ to be held.
  std::lock_guard<std::mutex> guard(lock_);
  for (int i = 0; i < options_.liveAuctions; ++i) {
    // Each starting auction ends 120 to 3719 seconds from now, at a bid of 1.0 with no high
    // bidder.
    AddLocked({}, SiteNow() + 120 + static_cast<std::int64_t>(random_() % 3600), 1.0, {});
  }
}

PracticeSite::~PracticeSite() {
  // Every thread is stopped and joined before the log closes, so no handler writes to a closed
  // file.
  Stop();
  if (log_ != nullptr) std::fclose(log_);
}

bool PracticeSite::Listen(httplib::Server& server, int wanted, int& port, std::thread& listener) {
  if (!server.is_valid()) return false;  // a TLS listener whose certificate or key did not load
  socket_t listening = -1;
  // The socket is caught while the library binds, so its backlog can be raised below.
  server.set_socket_options([&listening](socket_t socket) {
    ExclusiveSocketOptions(socket);
    listening = socket;
  });
  if (wanted == 0) {
    // Port 0 lets the system choose; the chosen port is stored in `port`.
    port = server.bind_to_any_port(options_.address);
    if (port <= 0) return false;
  } else {
    if (!server.bind_to_port(options_.address, wanted)) return false;
    port = wanted;
  }
  // Replaced before returning, because the lambda above refers to the local `listening`, which is
  // gone once this call ends.
  server.set_socket_options(ExclusiveSocketOptions);
  // The library listens with a backlog of 5: eight bids committed in the
  // same instant on new connections would have their SYNs dropped, and
  // sent again a second later. A real site's backlog is larger.
  if (listening >= 0) ::listen(listening, SOMAXCONN);
  // The thread keeps a reference to the server; Stop joins the thread before the server goes.
  listener = std::thread([&server] { server.listen_after_bind(); });
  // A stop before the loop runs would be lost, and the join would hang.
  for (int i = 0; i < 5000 && !server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return server.is_running();
}

bool PracticeSite::TlsReady() const { return tlsServer_ && tlsServer_->is_valid(); }

bool PracticeSite::Start() {
  // The plain listener starts first, and the Tend thread only once every listener runs.
  if (!Listen(*server_, options_.port, port_, listener_)) return false;
  if (tlsServer_ && !Listen(*tlsServer_, options_.tlsPort, tlsPort_, tlsListener_)) return false;
  tender_ = std::thread([this] { Tend(); });
  return true;
}

void PracticeSite::Stop() {
  {
    // stopping_ is set under lock_ so the rest of Stop runs once. The notify wakes Tend and every
    // handler in Pause, which then returns false.
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) return;
    stopping_ = true;
  }
  stopSignal_.notify_all();
  server_->stop();
  if (tlsServer_) tlsServer_->stop();
  // Open connections are shut down after the servers stop, and only then are the threads joined.
  DropConnections();
  if (listener_.joinable()) listener_.join();
  if (tlsListener_.joinable()) tlsListener_.join();
  if (tender_.joinable()) tender_.join();
}

// Our connections are the sockets whose local end is a listening port.
// Shutting them down also ends cpp-httplib's wait for the next request on
// an idle connection, which its stop would otherwise wait out.
void PracticeSite::DropConnections() {
  // Walks the process's open descriptors; one that is not a socket fails getsockname and is passed
  // over.
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return;
  while (const dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == dirfd(folder)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    // Only sockets bound to one of the site's ports and having a peer are shut down; listening
    // sockets have no peer and are skipped.
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        (PortOf(local) != port_ && (!tlsServer_ || PortOf(local) != tlsPort_)) ||
        getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
      continue;
    }
    shutdown(static_cast<int>(fd), SHUT_RDWR);
  }
  closedir(folder);
}

bool PracticeSite::Pause(std::chrono::milliseconds time) {
  std::unique_lock<std::mutex> guard(lock_);
  // Waits `time` unless Stop comes first. Returns true when the full time passed and false when
  // the site is stopping, so handlers can return at once.
  return !stopSignal_.wait_for(guard, time, [this] { return stopping_; });
}

void PracticeSite::Travel(int halves) {
  const int rtt = rttMs_;
  if (rtt <= 0 && options_.jitterMs <= 0) return;
  // Each half round trip costs rtt/2: with a 300 ms round trip and 3 halves, 300 * 1000 * 3 / 2 =
  // 450,000 µs.
  std::int64_t us = static_cast<std::int64_t>(rtt) * 1000 * halves / 2;
  if (options_.jitterMs > 0) {
    // random_ is shared with other threads, so the draws are made under lock_; each half adds its
    // own 0 to jitterMs milliseconds.
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < halves; ++i) {
      us += std::uniform_int_distribution<std::int64_t>(0, options_.jitterMs * 1000LL)(random_);
    }
  }
  // Cut to whole milliseconds; the wait ends early on stop.
  Pause(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(us)));
}

// The reply says so, which makes the library close the connection once
// the reply is out (and any client that honours it not reuse it).
void PracticeSite::CloseAfterReply(httplib::Response& response) { response.set_header("Connection", "close"); }

// Never answers, until the site stops (at most two minutes).
void PracticeSite::StallUntilStop() { Pause(std::chrono::minutes(2)); }

std::int64_t PracticeSite::SiteNow() const { return SiteTimeAt(std::chrono::system_clock::now()); }

std::string PracticeSite::HttpDate(std::int64_t siteTime) {
  return Format(siteTime, "%a, %d %b %Y %H:%M:%S GMT");
}

std::string PracticeSite::EndingTime(std::int64_t siteTime) {
  // The fixed offset is applied before formatting as UTC, so a site time of 12:00:00 UTC shows as
  // 04:00:00 PST.
  return Format(siteTime + kPacificOffset, "%b-%d-%y %H:%M:%S PST");
}

std::uint32_t PracticeSite::AddAuction(const std::string& title, std::int64_t secondsToEnd,
                                       double currentBid, const std::string& highBidder) {
  std::lock_guard<std::mutex> guard(lock_);
  // secondsToEnd counts from site time, so auctions end by the site's clock, shifts included.
  return AddLocked(title, SiteNow() + secondsToEnd, currentBid, highBidder);
}

std::uint32_t PracticeSite::AddLocked(const std::string& title, std::int64_t endTime,
                                      double currentBid, const std::string& highBidder) {
  Auction auction;
  // Item numbers rise by one from options_.firstItem and are never reused.
  auction.item = nextItem_++;
  auction.title = title.empty() ? std::string(kKinds[random_() % kKinds.size()]) + " " +
                                      kThings[random_() % kThings.size()]
                                : title;
  auction.currentBid = currentBid;
  auction.highBidder = highBidder;
  // The starting bid is also the leader's maximum until a bid raises it.
  auction.highMaximum = currentBid;
  auction.endTime = endTime;
  auctions_[auction.item] = auction;
  return auction.item;
}

void PracticeSite::SetMaintenance(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  maintenance_ = on;
}

void PracticeSite::FailBidSetup(std::uint32_t item) {
  std::lock_guard<std::mutex> guard(lock_);
  // Items are kept as strings, matched against the raw item parameter of a bid setup by the
  // post-routing handler.
  failingSetups_.insert(std::to_string(item));
}

bool PracticeSite::SetFault(std::uint32_t item, const std::string& kind) {
  // The kinds this method accepts. The empty kind clears the item's fault; an unknown kind changes
  // nothing and returns false.
  static const std::set<std::string> kKinds = {
      "",        "reset",       "stall", "nodate", "error500",   "error404", "nomatch",
      "maintenance", "nokey", "errorsetup", "slow",  "stallsetup", "stallcommit", "cutcommit", "strongrival"};
  if (kKinds.count(kind) == 0) return false;
  std::lock_guard<std::mutex> guard(lock_);
  if (kind.empty()) {
    faults_.erase(item);
  } else {
    faults_[item] = kind;
  }
  return true;
}

std::int64_t PracticeSite::EndTime(std::uint32_t item) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = auctions_.find(item);
  // 0 for an item never added or already removed by Tend.
  return found == auctions_.end() ? 0 : found->second.endTime;
}

std::string PracticeSite::HighBidder(std::uint32_t item) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = auctions_.find(item);
  return found == auctions_.end() ? std::string() : found->second.highBidder;
}

void PracticeSite::Tend() {
  std::unique_lock<std::mutex> guard(lock_);
  // Runs on its own thread, waking once a second under lock_ until Stop.
  while (!stopSignal_.wait_for(guard, std::chrono::seconds(1), [this] { return stopping_; })) {
    const std::int64_t now = SiteNow();
    int running = 0;
    for (auto it = auctions_.begin(); it != auctions_.end();) {
      Auction& auction = it->second;
      if (auction.endTime <= now) {
        // Ended auctions stay readable for an hour, for the final read.
        it = auction.endTime < now - 3600 ? auctions_.erase(it) : std::next(it);
        continue;
      }
      ++running;
      // Applies only when otherBidders is set and more than a minute is left. Each running auction
      // then has a 1-in-40 chance per second of a bid from one of 50 made-up bidders, with a
      // maximum 1 to 6 increments above the current bid.
      if (options_.otherBidders && auction.endTime - now > 60 && random_() % 40 == 0) {
        TakeBid(auction, "bidder" + std::to_string(random_() % 50),
            auction.currentBid + kIncrement * (1 + random_() % 6));
      }
      ++it;
    }
    // Tops the running count back up to liveAuctions with new auctions ending 120 to 3719 s from
    // now.
    for (; running < options_.liveAuctions; ++running) {
      AddLocked({}, now + 120 + static_cast<std::int64_t>(random_() % 3600), 1.0, {});
    }
  }
}

void PracticeSite::TakeBid(Auction& auction, const std::string& bidder, double maximum) {
  // The leader raising their own bid only lifts the maximum.
  if (bidder == auction.highBidder) {
    auction.highMaximum = std::max(auction.highMaximum, maximum);
  } else if (auction.highBidder.empty() || maximum > auction.highMaximum) {
    if (!auction.highBidder.empty()) {
      auction.currentBid = std::min(maximum, auction.highMaximum + kIncrement);
    }
    auction.highBidder = bidder;
    auction.highMaximum = maximum;
  } else {
    // A lower or equal bid leaves the leader in place and lifts the price to that bid plus an
    // increment, capped at the leader's maximum. A bid of 8.00 against 10.00 gives 8.50; a tie at
    // 10.00 gives 10.00.
    auction.currentBid = std::min(auction.highMaximum, maximum + kIncrement);
  }
}

// Lists only auctions still running, soonest end first. When the page is asked for over TLS, its
// links point to the TLS host.
std::string PracticeSite::IndexPage(bool secure) {
  std::lock_guard<std::mutex> guard(lock_);
  const std::int64_t now = SiteNow();
  std::string body = "<h1>Practice auctions</h1>\n<p>Site time: " + HttpDate(now) +
                     "</p>\n<p>Drag a link onto Quorrel's list, or copy its item number.</p>\n"
                     "<table>\n";
  std::vector<const Auction*> running;
  for (const auto& [item, auction] : auctions_) {
    if (auction.endTime > now) running.push_back(&auction);
  }
  std::sort(running.begin(), running.end(),
            [](const Auction* a, const Auction* b) { return a->endTime < b->endTime; });
  for (const Auction* a : running) {
    body += "<tr><td><a href=\"" + std::string(secure ? "https://" + TlsHost() : "http://" + Host()) +
            "/ws/ViewItem?ViewItem&amp;item=" +
            std::to_string(a->item) + "\">" + Escaped(a->title) + "</a></td><td>" +
            std::to_string(a->item) + "</td><td>" + Money(a->currentBid) + "</td><td>ends in " +
            std::to_string(a->endTime - now) + " s</td></tr>\n";
  }
  return Page("Practice auctions", body + "</table>\n");
}

// `uk` changes only the item number's label. Maintenance mode replaces every item page, and an
// ended auction still shows, saying so.
std::string PracticeSite::ItemPage(std::uint32_t item, bool uk) {
  std::lock_guard<std::mutex> guard(lock_);
  if (maintenance_) {
    return Page("Down for maintenance",
                "<p>The site is down for scheduled maintenance. Please come back later.</p>\n");
  }
  const auto found = auctions_.find(item);
  if (found == auctions_.end()) {
    return Page("eBay - Invalid Item", "<p>The item you asked for is not known.</p>\n");
  }
  const Auction& a = found->second;
  const std::int64_t left = a.endTime - SiteNow();
  std::string body = "<h1 class=\"title\">" + Escaped(a.title) + "</h1>\n" +
                     (uk ? "<p>Item no.: " : "<p>Item number: ") + std::to_string(a.item) + "</p>\n" +
                     "<p>Current bid: <b>" + Money(a.currentBid) + "</b></p>\n";
  if (!a.highBidder.empty()) body += "<p>High bidder: <b>" + Escaped(a.highBidder) + "</b></p>\n";
  body += "<p>Ends: <b>" + EndingTime(a.endTime) + "</b></p>\n" +
          (left > 0 ? "<p>Time left: " + std::to_string(left) + " s</p>\n"
                    : std::string("<p>This auction has ended.</p>\n"));
  return Page(a.title + " - Item " + std::to_string(a.item), body);
}

std::string PracticeSite::FaultOf(std::uint32_t item) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = faults_.find(item);
  return found == faults_.end() ? std::string() : found->second;
}

std::string PracticeSite::MakeBid(const httplib::Request& request) {
  const std::string item = request.get_param_value("item");
  const std::string user = request.get_param_value("userid");
  // The "nokey" fault answers with a review page that holds no key.
  if (FaultOf(static_cast<std::uint32_t>(std::strtoul(item.c_str(), nullptr, 10))) == "nokey") {
    return Page("Review your bid", "<p>Please try again.</p>\n");
  }
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = auctions_.find(static_cast<std::uint32_t>(std::strtoul(item.c_str(), nullptr, 10)));
  if (found == auctions_.end()) return Page("eBay - Invalid Item", "<p>No such item.</p>\n");
  char key[32];
  std::snprintf(key, sizeof key, "K%08x", static_cast<unsigned>(random_()));
  // A fresh key is stored under "item/user", replacing any earlier key for that pair, and echoed
  // in the form for AcceptBid.
  keys_[item + "/" + user] = key;
  return Page("Review your bid",
              "<form method=\"post\" action=\"/ws/AcceptBid\">\n"
              "<input type=\"hidden\" name=\"key\" value=\"" + std::string(key) + "\">\n"
              "<p>Your maximum bid: " + Money(std::atof(request.get_param_value("maxbid").c_str())) +
              "</p>\n</form>\n");
}

std::string PracticeSite::AcceptBid(const httplib::Request& request) {
  const std::string item = request.get_param_value("item");
  const std::string user = request.get_param_value("userid");
  const double maximum = std::atof(request.get_param_value("maxbid").c_str());
  std::lock_guard<std::mutex> guard(lock_);
  const auto key = keys_.find(item + "/" + user);
  // The key must match the one issued to this item and user.
  if (key == keys_.end() || key->second != request.get_param_value("key")) {
    return Page("Bid refused", "<p>Bid refused: the bid key is not valid.</p>\n");
  }
  // The key is removed before the later checks, so each key serves one attempt even when the bid
  // is then refused.
  keys_.erase(key);
  const auto found = auctions_.find(static_cast<std::uint32_t>(std::strtoul(item.c_str(), nullptr, 10)));
  if (found == auctions_.end()) return Page("eBay - Invalid Item", "<p>No such item.</p>\n");
  Auction& auction = found->second;
  if (auction.endTime <= SiteNow()) {
    return Page("Bid refused", "<p>Bid refused: the auction has ended.</p>\n");
  }
  // A bidder other than the leader must bid at least the current bid, plus one increment once
  // there is a leader. The leader may send any amount, which TakeBid turns into a higher maximum
  // or into nothing.
  if (maximum < auction.currentBid + (auction.highBidder.empty() ? 0.0 : kIncrement) &&
      user != auction.highBidder) {
    return Page("Bid refused", "<p>Bid refused: your bid is too low.</p>\n");
  }
  const auto fault = faults_.find(auction.item);
  // With "strongrival", a leader already present holds at least kStrongRivalMaximum, so a bid
  // below that loses and only drives the price up.
  if (fault != faults_.end() && fault->second == "strongrival" && !auction.highBidder.empty()) {
    auction.highMaximum = std::max(auction.highMaximum, kStrongRivalMaximum);
  }
  TakeBid(auction, user, maximum);
  return Page("Bid confirmed", "<p>Bid confirmed. High bidder: " + Escaped(auction.highBidder) +
                                   ", current bid " + Money(auction.currentBid) + ".</p>\n");
}

void PracticeSite::Route(httplib::Server& s, bool secure) {
  // Over an emulated network a TLS handshake takes a round trip (TLS 1.3),
  // which the client sees as the handshake's time.
  s.new_task_queue = [this, secure] {
    // Each server gets its own pool. The accepted hook counts the connection and, for TLS, waits
    // one round trip before the handshake.
    return new ConnectionPool(kPoolThreads, [this, secure] {
      ++connections_;
      if (secure) Travel(2);
    });
  };
  s.set_tcp_nodelay(true);
  // With keep-alive off, each connection carries a single request.
  s.set_keep_alive_max_count(options_.keepAlive ? 1000 : 1);
  // Kept connections that stay idle close after idleCloseSeconds, at least one second.
  s.set_keep_alive_timeout(std::max(1, options_.idleCloseSeconds));
  const auto html = [this](httplib::Response& response, const std::string& page) {
    // Every page goes through Encode, which applies the configured content encoding.
    Encode(page, response);
  };
  s.Get("/", [this, html, secure](const httplib::Request&, httplib::Response& res) {
    html(res, IndexPage(secure));
  });
  for (const bool uk : {false, true}) {
    s.Get(uk ? "/uk/ViewItem" : "/ws/ViewItem",
          [this, html, uk](const httplib::Request& req, httplib::Response& res) {
            const auto item = static_cast<std::uint32_t>(
                std::strtoul(req.get_param_value("item").c_str(), nullptr, 10));
            const std::string fault = FaultOf(item);
            // Faults are checked in turn, each one ending the reply. A stall returns only when the
            // site stops, and a slow page cut short by a stop sends nothing.
            if (fault == "stall") {
              StallUntilStop();
              return;
            }
            if (fault == "slow" && !Pause(std::chrono::milliseconds(kSlowPageMs))) return;
            if (fault == "reset") {
              // The provider declares twice the page's length, writes the first half, then fails
              // on its next call, so the connection breaks mid-body.
              const auto page = std::make_shared<std::string>(ItemPage(item, uk));
              res.set_content_provider(page->size() * 2, "text/html",
                                       [page](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;  // half way: the connection goes
                                         sink.write(page->data(), page->size() / 2);
                                         return true;
                                       });
              return;
            }
            if (fault == "error500") {
              res.status = 500;
              html(res, Page("500 Internal Server Error", "<p>Something went wrong.</p>\n"));
              return;
            }
            if (fault == "error404") {
              res.status = 404;
              html(res, Page("404 Not Found", "<p>There is no such page.</p>\n"));
              return;
            }
            if (fault == "nomatch") {
              html(res, Page("Something new", "<p>Our pages have a new look!</p>\n"));
              return;
            }
            if (fault == "maintenance") {
              html(res, Page("Down", "<p>The site is down for scheduled maintenance.</p>\n"));
              return;
            }
            html(res, ItemPage(item, uk));
          });
  }
  const auto preSignIn = [html](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "presignin=1; Path=/");
    html(res, Page("Sign in", "<form method=\"post\" action=\"/ws/SignIn\">user id, password</form>\n"));
  };
  s.Get("/ws/SignIn", preSignIn);
  s.Post("/ws/SignIn", [this, html, preSignIn](const httplib::Request& req, httplib::Response& res) {
    const std::string user = req.get_param_value("userid");
    // A POST with no userid field is the pre-sign-in, answered like the GET by setting the
    // presignin cookie.
    if (!req.has_param("userid")) {  // the pre-sign-in: no form yet
      preSignIn(req, res);
      return;
    }
    // An empty user id fails. With requirePreSignIn set, so does a request without the cookie
    // presignin=1.
    if (user.empty() || (options_.requirePreSignIn && Cookie(req, "presignin") != "1")) {
      html(res, Page("Sign in", "<p>Your sign-in did not work. Please try again.</p>\n"));
      return;
    }
    // The session cookie is a hash of the user id.
    res.set_header("Set-Cookie", "session=" + std::to_string(std::hash<std::string>{}(user)) + "; Path=/");
    html(res, Page("Signed in", "<p>Welcome back, " + Escaped(user) + "!</p>\n"));
  });
  // Compares the fault of the request's item with `kind`.
  const auto stalls = [this](const httplib::Request& req, const char* kind) {
    return FaultOf(static_cast<std::uint32_t>(
               std::strtoul(req.get_param_value("item").c_str(), nullptr, 10))) == kind;
  };
  s.Post("/ws/MakeBid", [this, html, stalls](const httplib::Request& req, httplib::Response& res) {
    if (stalls(req, "stallsetup")) {
      StallUntilStop();
      return;
    }
    // slowSetupMs delays every bid setup; a stop during the wait sends nothing.
    if (options_.slowSetupMs > 0 && !Pause(std::chrono::milliseconds(options_.slowSetupMs))) return;
    if (stalls(req, "errorsetup")) {
      res.status = 503;
      html(res, Page("503 Service Unavailable", "<p>Please come back later.</p>\n"));
      return;
    }
    html(res, MakeBid(req));
  });
  s.Post("/ws/AcceptBid", [this, html, stalls](const httplib::Request& req, httplib::Response& res) {
    if (stalls(req, "stallcommit")) {
      StallUntilStop();
      return;
    }
    if (stalls(req, "cutcommit")) {
      // The bid is taken; its reply breaks off half way.
      const auto page = std::make_shared<std::string>(AcceptBid(req));
      // AcceptBid has already taken the bid when this reply is cut at half its length, as the
      // reset fault does above.
      res.set_content_provider(page->size() * 2, "text/html",
                               [page](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;
                                 sink.write(page->data(), page->size() / 2);
                                 return true;
                               });
      return;
    }
    html(res, AcceptBid(req));
  });
  s.Get("/support", [html](const httplib::Request&, httplib::Response& res) {
    html(res, Page("Quorrel support", "<p>Quorrel's README tells how it works and where its files are.</p>\n"));
  });
  s.Get("/versionstable.txt", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(options_.stableVersion + "\n", "text/plain");
  });
  s.Get("/versionbeta.txt", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(options_.betaVersion + "\n", "text/plain");
  });
  s.Get("/control/add", [this](const httplib::Request& req, httplib::Response& res) {
    // ends_in counts seconds of site time. The bid defaults to 1.0 and an empty title to a random
    // one.
    const std::uint32_t item = AddAuction(
        req.get_param_value("title"), std::atoll(req.get_param_value("ends_in").c_str()),
        req.has_param("bid") ? std::atof(req.get_param_value("bid").c_str()) : 1.0,
        req.get_param_value("bidder"));
    res.set_content(std::to_string(item) + "\n", "text/plain");
  });
  s.Get("/control/fail_setup", [this](const httplib::Request& req, httplib::Response& res) {
    FailBidSetup(static_cast<std::uint32_t>(std::strtoul(req.get_param_value("item").c_str(), nullptr, 10)));
    res.set_content("ok\n", "text/plain");
  });
  s.Get("/control/fault", [this](const httplib::Request& req, httplib::Response& res) {
    const bool known = SetFault(
        static_cast<std::uint32_t>(std::strtoul(req.get_param_value("item").c_str(), nullptr, 10)),
        req.get_param_value("kind"));
    res.status = known ? 200 : 400;
    res.set_content(known ? "ok\n" : "unknown fault\n", "text/plain");
  });
  s.Get("/control/rtt", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string ms = req.get_param_value("ms");
    char* end = nullptr;
    const long value = std::strtol(ms.c_str(), &end, 10);
    // The whole value must be digits: "300ms" stops parsing at "m" and is refused, as are empty,
    // negative and over-60000 values.
    const bool valid = !ms.empty() && *end == '\0' && value >= 0 && value <= 60'000;
    if (valid) SetRoundTrip(static_cast<int>(value));
    res.status = valid ? 200 : 400;
    res.set_content(valid ? "ok\n" : "ms is a round trip from 0 to 60000\n", "text/plain");
  });
  s.Get("/control/clock", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string ms = req.get_param_value("shift_ms");
    char* end = nullptr;
    const long long value = std::strtoll(ms.c_str(), &end, 10);
    // Shifts of up to one day either way.
    const bool valid = !ms.empty() && *end == '\0' && value >= -86'400'000 && value <= 86'400'000;
    if (valid) ShiftClock(value);
    res.status = valid ? 200 : 400;
    res.set_content(valid ? "ok\n" : "shift_ms is milliseconds from -86400000 to 86400000\n", "text/plain");
  });
  s.Get("/control/maintenance", [this](const httplib::Request& req, httplib::Response& res) {
    SetMaintenance(req.get_param_value("on") == "1");
    res.set_content("ok\n", "text/plain");
  });
  // Holds each request until its emulated arrival, before any handler runs.
  EmulateDistance(s);
  // The site's clock at the request's arrival stamps every reply; the log
  // line is written before the reply goes out, so whoever got the reply
  // finds its line.
  s.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // A request cpp-httplib refused before routing never passed the arrival.
    if (tArrival == std::chrono::system_clock::time_point{}) tArrival = std::chrono::system_clock::now();
    bool failing = false;
    if (req.path == "/ws/MakeBid") {
      std::lock_guard<std::mutex> guard(lock_);
      failing = failingSetups_.count(req.get_param_value("item")) > 0;
    } else if (req.path == "/ws/ViewItem" || req.path == "/uk/ViewItem") {
      failing = FaultOf(static_cast<std::uint32_t>(
                    std::strtoul(req.get_param_value("item").c_str(), nullptr, 10))) == "nodate";
    }
    // The Date header carries site time at arrival, not at reply. It is left out for a bid setup
    // on an item marked by FailBidSetup and for an item page with the "nodate" fault.
    if (!failing) res.set_header("Date", HttpDate(SiteTimeAt(tArrival)));
    // When keepAliveDisableMsie6 is on, a POST from an agent OldMsie matches gets Connection:
    // close; GETs and newer agents keep the connection.
    if (options_.keepAliveDisableMsie6 && req.method == "POST" && OldMsie(req.get_header_value("User-Agent"))) {
      CloseAfterReply(res);
    }
    Log(req, res);
    // Cleared so that the next request on this thread, if it skips pre-routing, is stamped with
    // its own time.
    tArrival = {};
    // The reply's trip back. Together with the pre-routing wait, a kept connection pays one round
    // trip and a new one two.
    Travel(1);
  });
}

// The request is held until it would have arrived over the emulated
// network; the handlers then run at that moment.
void PracticeSite::EmulateDistance(httplib::Server& server) {
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    tAcceptEncoding = req.get_header_value("Accept-Encoding");
    // Only the first request on a connection finds the thread fresh; exchange clears the mark for
    // the rest.
    tNewConnection = std::exchange(tFreshConnection, false);
    // A new connection waits three halves (the handshake's round trip plus the request's half), a
    // kept one half a trip. With a 300 ms round trip that is 450 ms and 150 ms.
    Travel(tNewConnection ? 3 : 1);
    tArrival = std::chrono::system_clock::now();
    // Unhandled lets routing go on to the handlers.
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

// cpp-httplib compresses a page by the client's Accept-Encoding (brotli
// first) when the handler returns, but leaves a sized content provider
// alone: the other choices go that way.
void PracticeSite::Encode(const std::string& page, httplib::Response& response) {
  constexpr const char* kType = "text/html; charset=ISO-8859-1";
  // With no encoding option the library compresses by Accept-Encoding.
  if (options_.encoding.empty()) {
    response.set_content(page, kType);
    return;
  }
  auto body = std::make_shared<std::string>(page);
  // gzip is used only when the client accepts it and compression succeeds; otherwise the page goes
  // out as it is.
  if (options_.encoding == "gzip" && tAcceptEncoding.find("gzip") != std::string::npos) {
    if (std::string packed = Gzip(page); !packed.empty()) {
      *body = std::move(packed);
      response.set_header("Content-Encoding", "gzip");
    }
  }
  // A sized provider keeps the library from compressing the body again.
  response.set_content_provider(body->size(), kType,
                                [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                  sink.write(body->data() + offset, length);
                                  return true;
                                });
}

std::int64_t PracticeSite::SiteTimeAt(std::chrono::system_clock::time_point local) const {
  // Local time plus the clock shift in microseconds.
  const std::int64_t micros =
      std::chrono::duration_cast<std::chrono::microseconds>(local.time_since_epoch()).count() + shiftMicros_;
  // Floored to whole seconds, then clockOffset is added. The floor matters below the epoch:
  // -1,500,000 µs gives -1 - 1 = -2 rather than -1.
  return micros / 1'000'000 - (micros % 1'000'000 < 0 ? 1 : 0) + options_.clockOffset;
}

void PracticeSite::Log(const httplib::Request& request, const httplib::Response& response) {
  if (log_ == nullptr) return;
  const long long localMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(tArrival.time_since_epoch()).count();
  std::string target = request.path;
  // A GET with parameters logs its full target with the query string; other requests log only the
  // path, with any form data in body.
  if (!request.params.empty() && request.method == "GET") {
    target = request.target;
  }
  const std::string line =
      "{\"site_time\":" + std::to_string(SiteTimeAt(tArrival)) + ",\"local_ms\":" + std::to_string(localMs) +
      ",\"method\":" + JsonString(request.method) + ",\"target\":" + JsonString(target) +
      ",\"body\":" + JsonString(request.body) +
      ",\"content_type\":" + JsonString(request.get_header_value("Content-Type")) +
      ",\"cookie\":" + JsonString(request.get_header_value("Cookie")) +
      ",\"status\":" + std::to_string(response.status) +
      ",\"secure\":" + (request.ssl != nullptr ? "true" : "false") +
      ",\"new_connection\":" + (tNewConnection ? "true" : "false") + "}\n";
  // lock_ keeps lines from different threads whole. The flush lets whoever got the reply find its
  // line at once.
  std::lock_guard<std::mutex> guard(lock_);
  std::fputs(line.c_str(), log_);
  std::fflush(log_);
}

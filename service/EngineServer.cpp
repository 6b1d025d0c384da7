// Linux: a Unix-domain stream socket, poll, and SO_PEERCRED for the peer's
// user.
#include "service/EngineServer.h"

#include "bids/BidOptions.h"
#include "keyring/AccountStore.h"
#include "keyring/Keyring.h"
#include "keyring/KeyringPatience.h"
#include "engine/HistoryLog.h"
#include "service/Protocol.h"
#include "site/AccountFile.h"
#include "site/AccountVerifier.h"
#include "site/DataPaths.h"
#include "site/ServerList.h"
#include "store/TextNumbers.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pwd.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unordered_map>
#include <unordered_set>
#include <unistd.h>

using nlohmann::json;

// One accepted connection, owned by attached_ through a unique_ptr. Send and Flush close fd early
// and set it to -1, so this destructor closes only a descriptor still open and Run's erase_if can
// spot the dead client.
struct EngineServer::Client {
  explicit Client(int descriptor) : fd(descriptor), since(std::chrono::steady_clock::now()) {}
  ~Client() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
  // False until Greet accepts the hello; only greeted clients get events and are counted in
  // clients_.
  bool greeted = false;
  bool notifications = false;  // shows the desktop notifications itself
  // Set after a refusal, a line too long or the peer's end; Flush closes fd only once pending is
  // empty, and Emit sends nothing more to such a client.
  bool closing = false;  // goes once its output is out
  Protocol::LineReader reader;
  // Bytes queued by Send but not yet written; Run asks for POLLOUT only while this is non-empty,
  // and Send drops the client once it passes kMaxPending.
  std::string pending;
  // Compared with kHelloWait in Run to refuse a client that never sends its hello.
  std::chrono::steady_clock::time_point since;  // accepted
};

namespace {
// Falls back to "uid N" when the user database has no entry, so a refusal always names someone.
std::string UserName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry != nullptr ? entry->pw_name : "uid " + std::to_string(uid);
}

// A number or a text of one: the command line sends what the user typed,
// so that the engine checks it exactly as the bid dialog does.
std::string Typed(const json& value) {
  // A JSON text passes unchanged, an integer becomes its decimal text, any other number goes
  // through float and FormatTwoDecimals; null, booleans and objects give an empty text for the
  // checks downstream to judge.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  if (value.is_number()) return FormatTwoDecimals(value.get<float>());
  return "";
}

// The message's "groupWins" for the bid's group; without one, what the
// group has now (1 for a new group), so that a bid joining it changes
// nothing. Null, or the refusal's text.
const char* GroupWins(const EngineSnapshot& now, const json& message, Bid& bid) {
  if (message.contains("groupWins")) {
    // A readable number of 0 is the refusal; for a bid without a group the given number is ignored
    // and 1 kept, e.g. groupWins "3" with group "" gives 1.
    const int wins = BidOptions::ReadGroupWins(Typed(message["groupWins"]));
    if (wins == 0) return BidOptions::kIllegalGroupWins;
    bid.groupWins = bid.group.empty() ? 1 : wins;
    return nullptr;
  }
  // Every bid of a group holds its number.
  bid.groupWins = 1;
  // The first row with the same group name decides; for an edit that row may be the edited bid
  // itself, which then keeps its own number.
  for (const Bid& row : now.rows) {
    if (bid.group.empty()) break;
    if (row.group == bid.group) {
      bid.groupWins = row.groupWins;
      break;
    }
  }
  return nullptr;
}

// What a watcher is told of: everything the bid's message shows but the
// countdown, which moves every second and which clients count themselves.
bool SameForWatchers(const Bid& a, const Bid& b) {
  // Only these fields decide whether TakeChanges emits a "bid" event; a field added to BidJson
  // that watchers should see must be compared here too, or its changes reach them only alongside
  // another field's.
  return a.Item() == b.Item() && a.MaxBid() == b.MaxBid() && a.Margin() == b.Margin() && a.group == b.group &&
         a.groupWins == b.groupWins &&
         a.title == b.title && a.currentBid == b.currentBid && a.highBidder == b.highBidder &&
         a.status == b.status && a.note == b.note && a.dataFresh == b.dataFresh && a.endTime == b.endTime;
}

// Used in state, account events, replies and status; TakeChanges compares two of these objects, so
// only a change of user id, location name or verified flag yields an "account" event.
json AccountJson(const Account& account) {
  return {{"userId", account.UserId()},
          {"location", account.Profile().name},
          {"verified", account.IsVerified()}};
}
}  // namespace

// run_ joins two 32-bit draws into one 64-bit number; it names this process's run, and a hello
// carrying another run means event ids started over, so no catch-up is possible.
EngineServer::EngineServer(Context context) : context_(std::move(context)) {
  std::random_device random;
  run_ = std::to_string((static_cast<std::uint64_t>(random()) << 32) | random());
}

EngineServer::~EngineServer() { Stop(); }

// Must succeed before Start; on failure problem holds the reason and any descriptor opened so far
// is closed later by Stop, which the destructor also calls.
bool EngineServer::Listen(const std::string& path, std::string& problem) {
  sockaddr_un address{};
  // sun_path must hold the path and its terminating null, hence the >= test.
  if (path.size() >= sizeof address.sun_path) {
    problem = "The socket's path is too long: " + path;
    return false;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking, so Accept's loop ends with EAGAIN once the queue is empty instead of blocking
  // the loop.
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // The pipe lets other threads interrupt poll: Wake writes to wake_[1] and Run polls wake_[0].
  if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    problem = std::string("Can't make a socket: ") + std::strerror(errno);
    return false;
  }
  ::unlink(path.c_str());
  // Made private before anyone can connect.
  const mode_t mask = ::umask(0177);
  // With umask 0177 the socket file is created with mode 0600 by bind itself; chmod then sets the
  // mode explicitly whatever umask the process had.
  const bool bound = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::umask(mask);
  // A backlog of 16 pending connections; errno still describes whichever of the three steps
  // failed.
  if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(listener_, 16) != 0) {
    problem = "Can't listen on " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  return true;
}

// shown_ is the baseline TakeChanges diffs against and that State describes, so it is taken before
// the loop starts; from then on the loop's calls read and change shown_, attached_, kept_ and
// unclaimed_.
void EngineServer::Start() {
  shown_ = context_.engine.Snapshot();
  thread_ = std::thread([this] { Run(); });
}

// stopping_ plus Wake makes poll return at once rather than after its one-second timeout. Verify
// threads are joined after the loop: they only queue a notice, which no one reads any more. A
// second call finds nothing to join and every descriptor at -1.
void EngineServer::Stop() {
  if (thread_.joinable()) {
    stopping_ = true;
    Wake();
    thread_.join();
  }
  for (std::thread& verify : verifying_) verify.join();
  verifying_.clear();
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  // Reset to -1 so a later Wake writes nothing and a later Stop closes nothing twice.
  for (int& fd : {std::ref(listener_), std::ref(wake_[0]), std::ref(wake_[1])}) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// Callable from any thread. The pipe is non-blocking, so a full pipe makes write fail instead of
// stalling the caller, and the failure is ignored.
void EngineServer::Wake() {
  const char byte = 1;
  if (wake_[1] >= 0 && ::write(wake_[1], &byte, 1) < 0) {
    // full: a wake-up is on its way
  }
}

// Only the first change since the last TakeChanges writes to the pipe; TakeChanges diffs whole
// snapshots, so any number of changes in between become one diff.
void EngineServer::EngineChanged() {
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    if (changed_) return;
    changed_ = true;
  }
  Wake();
}

// Called from other threads: the event is only queued under queueLock_, and Emit on the loop
// thread gives it its id later.
void EngineServer::BidEventSeen(const BidEvent& event) {
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    queued_.push_back({{"event", "step"}, {"step", Protocol::EventJson(event)}});
  }
  Wake();
}

void EngineServer::Notice(const std::string& text) {
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    queued_.push_back({{"event", "notice"}, {"text", text}});
  }
  Wake();
}

// 1024 * 1024 bytes is the cut; substr returns a shorter page unchanged.
void EngineServer::Report(const std::string& cause, const std::string& page) {
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    // The page as received, cut where a line would grow past any reader's patience.
    queued_.push_back({{"event", "report"}, {"cause", cause}, {"page", page.substr(0, 1024 * 1024)}});
  }
  Wake();
}

// Each pass builds the poll set, drains the wake pipe, takes queued changes, serves and flushes
// clients, refuses silent ones, accepts new ones, drops closed ones and recounts.
void EngineServer::Run() {
  while (!stopping_) {
    const auto now = std::chrono::steady_clock::now();
    // A negative descriptor is not polled: no new connection while the
    // process has no descriptor to spare, which would otherwise wake the
    // loop at once, again and again.
    std::vector<pollfd> watched{{now >= acceptAgain_ ? listener_ : -1, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (const auto& client : attached_) {
      // POLLOUT only while output waits; asking for it always would make poll return at once for
      // every writable socket.
      watched.push_back({client->fd, static_cast<short>(POLLIN | (client->pending.empty() ? 0 : POLLOUT)), 0});
    }
    // The 1000 ms timeout makes the hello deadline checked about once a second even with no
    // traffic; an interrupted poll just starts the next pass.
    if (::poll(watched.data(), watched.size(), 1000) < 0 && errno != EINTR) break;
    if (watched[1].revents != 0) {
      char bytes[64];
      // Drained fully so the pipe is not readable at the next poll for an old wake-up.
      while (::read(wake_[0], bytes, sizeof bytes) > 0) {
      }
    }
    // Runs every pass, whatever woke poll, so queued events and snapshot changes go out without a
    // separate trigger.
    TakeChanges();
    // Clients in the order polled; those accepted since wait for the next pass.
    for (std::size_t i = 2; i < watched.size(); ++i) {
      Client& client = *attached_[i - 2];
      if (watched[i].revents & (POLLIN | POLLHUP | POLLERR)) Serve(client);
      // Flushed every pass, not only on POLLOUT, so replies queued by Serve and events queued by
      // TakeChanges are written at once when the socket has room.
      if (client.fd >= 0) Flush(client);
    }
    for (const auto& client : attached_) {
      // now is from the top of the pass; a client accepted later in the pass is checked in a later
      // one.
      if (client->fd >= 0 && !client->greeted && !client->closing && now - client->since >= kHelloWait) {
        Send(*client, Protocol::Line({{"type", "refused"}, {"error", "No hello came in time."}}));
        client->closing = true;
        Flush(*client);
      }
    }
    // Accept runs after the client loop so new clients never shift the indices of watched.
    if (watched[0].revents & POLLIN) Accept();
    // Removing the unique_ptr runs Client's destructor, which finds fd at -1 and closes nothing.
    std::erase_if(attached_, [](const std::unique_ptr<Client>& client) { return client->fd < 0; });
    clients_ = static_cast<int>(std::count_if(attached_.begin(), attached_.end(),
                                              [](const auto& client) { return client->greeted; }));
    notifying_ = static_cast<int>(std::count_if(attached_.begin(), attached_.end(), [](const auto& client) {
      return client->greeted && client->notifications && !client->closing;
    }));
  }
  // The end told to everyone who listens, as far as their buffers take it.
  TakeChanges();
  // The "ending" event gets an id and reaches every greeted client still open; one Flush each, and
  // whatever the socket does not take is lost when attached_ is cleared.
  Emit({{"event", "ending"}});
  for (const auto& client : attached_) {
    if (client->fd >= 0) Flush(*client);
  }
  attached_.clear();
  clients_ = 0;
  notifying_ = 0;
}

// Accepts until accept4 fails; running out of descriptors or memory stops polling the listener for
// one second via acceptAgain_. Each accepted client is sent exactly one line: a refusal or the
// engine's hello.
void EngineServer::Accept() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        acceptAgain_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      }
      return;
    }
    auto client = std::make_unique<Client>(fd);
    ucred peer{};
    socklen_t size = sizeof peer;
    // Counts clients with an open descriptor, greeted or not; the new client is not yet in
    // attached_.
    const auto open = std::count_if(attached_.begin(), attached_.end(), [](const auto& held) { return held->fd >= 0; });
    // Only a peer with this process's effective uid may attach; if getsockopt fails, peer stays
    // zeroed and the message names uid 0's entry.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
      Send(*client, Protocol::Line({{"type", "refused"},
                                   {"error", "This engine belongs to " + UserName(::geteuid()) +
                                                 "; a client of " + UserName(peer.uid) + " may not attach."}}));
      client->closing = true;
    } else if (static_cast<std::size_t>(open) >= kMostClients) {
      Send(*client, Protocol::Line({{"type", "refused"},
                                   {"error", "The engine has " + std::to_string(kMostClients) +
                                                 " connections already; close some and try again."}}));
      client->closing = true;
    } else {
      json hello = Protocol::EngineHello(context_.version);
      // The client sends this run back with since in a later hello to ask for catch-up.
      hello["run"] = run_;
      Send(*client, Protocol::Line(hello));
    }
    // A refused client is closed here as soon as its line is fully written and is then not kept;
    // if the socket takes only part, it stays in attached_, closing, until Flush finishes.
    Flush(*client);
    if (client->fd >= 0) attached_.push_back(std::move(client));
  }
}

// Reads 16 KiB at a time until the socket is empty. EAGAIN or EINTR ends reading for this pass,
// and level-triggered poll reports the rest next pass.
void EngineServer::Serve(Client& client) {
  char bytes[16 * 1024];
  bool ended = false;
  for (;;) {
    const ssize_t got = ::read(client.fd, bytes, sizeof bytes);
    // 0 means the peer closed its side; any other error than EAGAIN or EINTR is treated the same.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      ended = true;
      break;
    }
    if (got < 0) break;
    client.reader.Add(bytes, static_cast<std::size_t>(got));
  }
  // A client may send its last command and end its side at once: what
  // came before its end is still served, and the answers go out before
  // the connection closes.
  TakeLines(client);
  // closing is set only after the lines are taken, because TakeLines stops at a closing client and
  // would otherwise skip them.
  if (ended) client.closing = true;
}

// Handles every complete line in the reader's buffer in order. A line too long or not a JSON
// object refuses the client, and the lines after it are never handled.
void EngineServer::TakeLines(Client& client) {
  std::string line;
  for (;;) {
    switch (client.reader.Next(line)) {
      case Protocol::LineReader::Result::kNeedMore: return;
      case Protocol::LineReader::Result::kTooLong:
        Send(client, Protocol::Line({{"type", "refused"}, {"error", "A line longer than the engine takes."}}));
        client.closing = true;
        return;
      case Protocol::LineReader::Result::kLine: break;
    }
    if (client.closing || client.fd < 0) return;  // dropped meanwhile
    const auto message = Protocol::Parse(line);
    if (!message) {
      Send(client, Protocol::Line({{"type", "refused"}, {"error", "Not a JSON object: the engine speaks JSON lines."}}));
      client.closing = true;
      return;
    }
    Handle(client, *message);
  }
}

// The first message must be a hello; after it only "command" messages are taken, and any "tag" is
// copied unchanged into the reply so the client can match replies to requests.
void EngineServer::Handle(Client& client, const json& message) {
  // Copied before the try because Greet sets client.greeted before reading the optional fields; a
  // throw there must still give the hello refusal and close the client.
  const bool greeted = client.greeted;
  // A field of another kind than the protocol's (a number where a text
  // belongs) throws from the JSON library: that message is refused, and
  // every field is read before anything is done, so nothing is half done.
  try {
    if (!greeted) {
      Greet(client, message);
      return;
    }
    if (message.value("type", "") != "command") {
      Send(client, Protocol::Line({{"type", "reply"}, {"ok", false}, {"error", "Not a command."}}));
      return;
    }
    json reply = Command(message);
    reply["type"] = "reply";
    if (message.contains("tag")) reply["tag"] = message["tag"];
    Send(client, Protocol::Line(reply));
  } catch (const json::exception&) {
    if (!greeted) {
      Send(client, Protocol::Line({{"type", "refused"}, {"error", "A hello with a field of the wrong kind."}}));
      client.closing = true;
      return;
    }
    json reply = {{"type", "reply"}, {"ok", false}, {"error", "A field of the wrong kind: the command is not carried out."}};
    if (message.contains("tag")) reply["tag"] = message["tag"];
    Send(client, Protocol::Line(reply));
  }
}

// Events already given ids before the reply are in the state or the
// catch-up; the ones after come as events.
void EngineServer::Greet(Client& client, const json& hello) {
  const std::string problem = Protocol::HelloProblem(hello, "client");
  if (!problem.empty()) {
    Send(client, Protocol::Line({{"type", "refused"}, {"error", problem}}));
    client.closing = true;
    return;
  }
  client.greeted = true;
  client.notifications = hello.contains("notifications") && hello["notifications"].is_boolean() &&
                         hello["notifications"].get<bool>();
  const bool since = hello.contains("since") && hello["since"].is_number_unsigned();
  if (since && hello.value("run", "") == run_) {
    const std::uint64_t from = hello["since"].get<std::uint64_t>();
    // Oldest kept id, or lastEvent_+1 when nothing is kept. Example: kept ids 101..600 and
    // lastEvent_ 600: since 100 passes (101 >= 101) and gets 101..600 replayed; since 99 fails
    // (100 < 101) and gets a gap; since 700 fails the first test.
    const std::uint64_t oldest = kept_.empty() ? lastEvent_ + 1 : kept_.front().first;
    if (from <= lastEvent_ && from + 1 >= oldest) {
      Send(client, Protocol::Line({{"type", "catch-up"},
                                   {"since", from},
                                   {"last", lastEvent_},
                                   {"run", run_},
                                   {"pending", Unclaimed(from)}}));
      for (const auto& [id, line] : kept_) {
        if (id > from) Send(client, line);
      }
      return;
    }
  }
  if (since) {
    Send(client, Protocol::Line({{"type", "gap"},
                                 {"since", hello["since"]},
                                 {"last", lastEvent_},
                                 {"run", run_},
                                 {"why", hello.value("run", "") == run_ ? "the events since then are no longer kept"
                                                                        : "the engine has restarted since"}}));
  }
  // The full state follows any gap, so the client can rebuild from scratch.
  Send(client, Protocol::Line(State()));
}

// Built from shown_, not a fresh snapshot, so it matches lastEvent_: every change after shown_
// reaches the client as a later event.
json EngineServer::State() const {
  json bids = json::array();
  for (const Bid& bid : shown_->rows) bids.push_back(Protocol::BidJson(bid));
  return {{"type", "state"},
          {"last", lastEvent_},
          {"run", run_},
          {"bids", bids},
          {"account", AccountJson(shown_->account)},
          {"defaultMargin", shown_->defaultMargin},
          {"saveFailure", shown_->saveFailure},
          {"pending", Unclaimed(lastEvent_)}};
}

// unclaimed_ holds notice and report events with their claims, at most kKeptUnclaimed, oldest
// dropped first; this returns those with id up to upTo.
json EngineServer::Unclaimed(std::uint64_t upTo) const {
  json pending = json::array();
  for (const json& event : unclaimed_) {
    if (event["id"].get<std::uint64_t>() <= upTo) pending.push_back(event);
  }
  return pending;
}

// The first claim is granted and everyone told; a later one is refused, so
// that the box is shown once.
json EngineServer::Claim(const json& message) {
  const json claim = message.value("claim", json());
  const auto found = std::find_if(unclaimed_.begin(), unclaimed_.end(),
                                  [&](const json& event) { return claim.is_number_unsigned() && event["claim"] == claim; });
  if (found == unclaimed_.end()) return {{"ok", false}, {"error", "Shown by another client, or no such claim."}};
  unclaimed_.erase(found);
  Emit({{"event", "claimed"}, {"claim", claim}});
  return {{"ok", true}};
}

// The queue is swapped out under the lock so engine threads never wait on Emit. Snapshot events
// come first, then queued ones; notices and reports get the next claim number, counted apart from
// event ids.
void EngineServer::TakeChanges() {
  std::vector<json> queued;
  bool changed = false;
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    queued.swap(queued_);
    changed = changed_;
    changed_ = false;
  }
  if (changed) {
    std::shared_ptr<const EngineSnapshot> next = context_.engine.Snapshot();
    std::unordered_map<std::uint32_t, const Bid*> shownRows;
    for (const Bid& bid : shown_->rows) shownRows.emplace(bid.Id(), &bid);
    std::vector<std::uint32_t> order;
    for (const Bid& bid : next->rows) {
      order.push_back(bid.Id());
      const auto before = shownRows.find(bid.Id());
      // A row new to next, or changed in a field watchers see, gets a "bid" event, in next's
      // order.
      if (before == shownRows.end() || !SameForWatchers(*before->second, bid)) {
        Emit({{"event", "bid"}, {"bid", Protocol::BidJson(bid)}});
      }
    }
    std::unordered_set<std::uint32_t> nextIds(order.begin(), order.end());
    for (const Bid& bid : shown_->rows) {
      if (!nextIds.count(bid.Id())) {
        Emit({{"event", "removed"}, {"bidId", bid.Id()}, {"item", bid.Item()}});
      }
    }
    std::vector<std::uint32_t> orderBefore;
    for (const Bid& bid : shown_->rows) orderBefore.push_back(bid.Id());
    // Whole id sequences are compared, so additions and removals also yield an order event after
    // the bid and removed events; e.g. shown [4,7] and next [7,4,9] give a bid event for 9 and
    // order [7,4,9].
    if (order != orderBefore) Emit({{"event", "order"}, {"ids", order}});
    if (AccountJson(next->account) != AccountJson(shown_->account)) {
      Emit({{"event", "account"}, {"account", AccountJson(next->account)}});
    }
    if (next->saveFailure != shown_->saveFailure) Emit({{"event", "save"}, {"failure", next->saveFailure}});
    shown_ = std::move(next);
  }
  for (json& event : queued) {
    const std::string kind = event.value("event", "");
    if (kind == "notice" || kind == "report") event["claim"] = ++lastClaim_;
    Emit(std::move(event));
  }
}

// Every event gets the next id, is written to each greeted, open, non-closing client and kept in
// kept_ for catch-up, capped at kKeptEvents; with no client attached the id still advances.
void EngineServer::Emit(json event) {
  event["type"] = "event";
  event["id"] = ++lastEvent_;
  // The line is built before event is moved into unclaimed_.
  std::string line = Protocol::Line(event);
  // "claimed" also carries a claim and is left out so it cannot itself be claimed.
  if (event.contains("claim") && event.value("event", "") != "claimed") {
    unclaimed_.push_back(std::move(event));
    if (unclaimed_.size() > kKeptUnclaimed) unclaimed_.pop_front();
  }
  for (const auto& client : attached_) {
    if (client->greeted && !client->closing && client->fd >= 0) Send(*client, line);
  }
  kept_.emplace_back(lastEvent_, std::move(line));
  while (kept_.size() > kKeptEvents) kept_.pop_front();
}

// Only appends; Flush writes. A client whose backlog passes kMaxPending is closed here and erased
// by Run at the end of the pass.
void EngineServer::Send(Client& client, const std::string& line) {
  if (client.fd < 0) return;
  client.pending += line;
  if (client.pending.size() > kMaxPending) {
    // Too slow to follow: dropped, and it may attach again with `since`.
    ::close(client.fd);
    client.fd = -1;
  }
}

void EngineServer::Flush(Client& client) {
  while (!client.pending.empty()) {
    // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE to the whole process.
    const ssize_t sent = ::send(client.fd, client.pending.data(), client.pending.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // The rest stays in pending, and Run polls for POLLOUT until it is written.
    if (sent < 0 && errno == EAGAIN) return;
    if (sent <= 0) {
      ::close(client.fd);
      client.fd = -1;
      return;
    }
    client.pending.erase(0, static_cast<std::size_t>(sent));
  }
  // A closing client is closed only after all its pending output is written.
  if (client.closing) {
    ::close(client.fd);
    client.fd = -1;
  }
}

namespace {
json Refusal(const std::string& error) { return {{"ok", false}, {"error", error}}; }

// The bids a command names: by "bidId", else every bid of "item".
std::vector<const Bid*> Named(const EngineSnapshot& snapshot, const json& message) {
  std::vector<const Bid*> found;
  const std::uint32_t id = message.value("bidId", 0u);
  const std::uint32_t item = ReadUnsigned32(Typed(message.value("item", json())));
  for (const Bid& bid : snapshot.rows) {
    if ((id != 0 && bid.Id() == id) || (id == 0 && item != 0 && bid.Item() == item)) found.push_back(&bid);
  }
  return found;
}

// An unopenable file gives no lines; a trailing carriage return is removed so CRLF files read like
// LF files.
std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path, std::ios::binary);
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}
}  // namespace

// Checks run against one snapshot taken here; changes go through the engine's calls and reach
// watchers only as events from a later TakeChanges.
json EngineServer::Command(const json& message) {
  const std::string command = message.value("command", "");
  SnipeEngine& engine = context_.engine;
  const std::shared_ptr<const EngineSnapshot> now = engine.Snapshot();
  if (command == "list") {
    json bids = json::array();
    for (const Bid& bid : now->rows) bids.push_back(Protocol::BidJson(bid));
    return {{"ok", true}, {"bids", bids}};
  }
  if (command == "add") {
    Bid bid;
    const std::string margin =
        message.contains("margin") ? Typed(message["margin"]) : std::to_string(now->defaultMargin);
    // Check fills bid when the three texts pass and otherwise returns the refusal text.
    if (const char* refusal = BidOptions::Check(Typed(message.value("item", json())),
                                                Typed(message.value("maxBid", json())), margin, bid)) {
      return Refusal(refusal);
    }
    // Two rows of one auction would both be placed.
    for (const Bid& row : now->rows) {
      if (row.Item() == bid.Item()) {
        return Refusal("Item " + std::to_string(bid.Item()) + " is already in the list: edit its bid instead.");
      }
    }
    bid.group = BidOptions::GroupName(message.value("group", ""));
    if (const char* refusal = GroupWins(*now, message, bid)) return Refusal(refusal);
    // Read at once only by an engine that reads the site at all.
    engine.AddBid(bid, context_.started && context_.started());
    return {{"ok", true}, {"bidId", bid.Id()}};
  }
  if (command == "edit") {
    // Exactly one bid must match. Each absent field is taken from the current bid as text, so
    // Check validates all three again; e.g. {"bidId":3,"maxBid":20} keeps bid 3's item and margin.
    const auto named = Named(*now, message);
    if (named.size() != 1) return Refusal(named.empty() ? "No such bid." : "More than one bid has that item: name it by bidId.");
    const Bid& shown = *named.front();
    Bid edited = shown;
    const std::string item = message.contains("newItem") ? Typed(message["newItem"]) : std::to_string(shown.Item());
    const std::string maxBid = message.contains("maxBid") ? Typed(message["maxBid"]) : FormatTwoDecimals(shown.MaxBid());
    const std::string margin = message.contains("margin") ? Typed(message["margin"]) : std::to_string(shown.Margin());
    if (const char* refusal = BidOptions::Check(item, maxBid, margin, edited)) return Refusal(refusal);
    if (message.contains("group")) edited.group = BidOptions::GroupName(message.value("group", ""));
    // Without groupWins the number comes from the first row of the edited group in the snapshot,
    // which may be this bid.
    if (const char* refusal = GroupWins(*now, message, edited)) return Refusal(refusal);
    engine.EditBid(edited.Id(), edited.Item(), edited.MaxBid(), edited.Margin(), edited.group, edited.groupWins);
    return {{"ok", true}, {"bidId", edited.Id()}};
  }
  if (command == "delete") {
    std::vector<std::uint32_t> ids;
    // Every matching bid is deleted, so an item with several rows loses all of them.
    for (const Bid* bid : Named(*now, message)) ids.push_back(bid->Id());
    if (ids.empty()) return Refusal("No such bid.");
    engine.DeleteBids(ids);
    return {{"ok", true}, {"deleted", ids.size()}};
  }
  if (command == "refresh") {
    // With neither key this is the same as "refresh all".
    if (!message.contains("item") && !message.contains("bidId")) {
      engine.RefreshAll();
      return {{"ok", true}};
    }
    const auto named = Named(*now, message);
    if (named.empty()) return Refusal("No such bid.");
    for (const Bid* bid : named) engine.Refresh(bid->Id());
    return {{"ok", true}};
  }
  if (command == "refresh all") {
    engine.RefreshAll();
    return {{"ok", true}};
  }
  if (command == "sort") {
    SortOrder order;
    // Column and order default to 0 when absent.
    order.Set(message.value("column", 0), message.value("order", 0));
    engine.SetSort(order);
    return {{"ok", true}};
  }
  if (command == "account") {
    const std::string userId = message.value("userId", "");
    const std::string password = message.value("password", "");
    // A blank one would replace the password the engine keeps with nothing.
    if (userId.empty() || password.empty()) return Refusal("The user id and the password must not be empty.");
    // None named: the account's own location stays.
    const std::string location = message.contains("location") ? message.value("location", "") : now->account.Profile().name;
    Account account;
    // SetAccount fails when the location is not a server name; the refusal lists the names
    // ServerList knows.
    if (!account.SetAccount(context_.servers, userId, password, location)) {
      std::vector<std::string> names;
      context_.servers.ListServerNames(names);
      std::string known;
      for (const std::string& name : names) known += (known.empty() ? "" : ", ") + ("\"" + name + "\"");
      return Refusal("No location \"" + location + "\" in " + DataPaths::ServersFileName + "; it has " + known + ".");
    }
    // The engine uses the new account before the save; a failed save still returns a refusal, with
    // the engine already changed.
    engine.SetAccount(account);
    // Where the window would keep it: the keyring when one answers (given
    // a while, then given up), and never the file for a password that was
    // in the keyring.
    const std::string file = context_.paths.PathOf(DataPaths::AccountFileName);
    Account stored;
    bool inKeyring = false;
    (void)LoadAccountFile(file, context_.servers, stored, &inKeyring);
    Keyring keyring;
    const KeyringPatience patience(keyring, std::chrono::seconds(10));
    const AccountSave save = SaveAccount(AccountSources::FromEnvironment(file, keyring), account,
                                         now->account, !inKeyring);
    if (!save.saved) return Refusal("Error: Can't save account settings.");
    // Called only after a successful save.
    if (context_.accountSet) context_.accountSet();
    return {{"ok", true}, {"account", AccountJson(account)}};
  }
  if (command == "verify") {
    // Two exchanges with the site: off this thread, the result as events.
    Account account = now->account;
    // The thread works on a copy of the account and is joined in Stop; the reply goes out at once
    // and the outcome arrives later as a notice.
    verifying_.emplace_back([this, account]() mutable {
      const AccountStatus status =
          VerifyAccount(context_.client, context_.ui, account, context_.paths.LogsFolder());
      // Any other status leaves the account and its file untouched but is still reported.
      if (status == AccountStatus::Verified || status == AccountStatus::Failed) {
        account.SetVerified(status == AccountStatus::Verified);
        context_.engine.SetAccount(account);
        // The flag alone: the password may be the keyring's or a credential's.
        (void)SaveVerified(context_.paths.PathOf(DataPaths::AccountFileName), context_.servers, account);
      }
      Notice(std::string("Account: ") + AccountStatusText(status));
    });
    return {{"ok", true}};
  }
  if (command == "history") {
    // With an item, only that item's entries, fields joined by tabs; without one, every line of
    // the older log and then the current one, where a missing file adds nothing.
    const std::string path = context_.paths.LogsFolder() + HistoryLog::kFileName;
    json lines = json::array();
    if (message.contains("item")) {
      const std::uint32_t item = ReadUnsigned32(Typed(message["item"]));
      // An item that reads as 0 is refused before any log is read.
      if (item == 0) return Refusal(BidOptions::kIllegalItem);
      for (const HistoryLog::Line& line : HistoryLog::LinesOf(path, item)) {
        lines.push_back(line.localTime + '\t' + line.siteTime + '\t' + line.item + '\t' + line.event + '\t' +
                        line.details);
      }
    } else {
      for (const std::string& file : {HistoryLog::OldPath(path), path}) {
        for (std::string& line : FileLines(file)) lines.push_back(std::move(line));
      }
    }
    return {{"ok", true}, {"lines", lines}};
  }
  if (command == "status") {
    json status = {{"ok", true},
                   {"version", context_.version},
                   {"protocol", Protocol::kVersion},
                   {"pid", ::getpid()},
                   {"dataFolder", context_.paths.DataFolder()},
                   {"bidFile", context_.paths.PathOf(DataPaths::BidsFileName)},
                   {"socket", path_},
                   {"clients", ClientCount()},
                   {"bids", now->rows.size()},
                   {"account", AccountJson(now->account)},
                   {"lastEvent", lastEvent_},
                   {"saveFailure", now->saveFailure}};
    json clocks = json::array();
    // One entry per site clock the snapshot holds; the array is empty when it holds none.
    for (const auto& clock : now->siteClocks) {
      clocks.push_back({{"host", clock.host}, {"ahead", clock.ahead}, {"width", clock.width}});
    }
    status["siteClocks"] = clocks;
    return status;
  }
  if (command == "claim") return Claim(message);
  if (command == "stop") {
    // Without a stop callback the reply is still ok and nothing stops.
    if (context_.stop) context_.stop();
    return {{"ok", true}};
  }
  return Refusal("Unknown command \"" + command + "\".");
}

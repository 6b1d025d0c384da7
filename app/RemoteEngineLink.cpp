/*
 * Mirrors an engine reached by socket or ssh: the constructor starts a thread that connects,
 * greets, sends queued commands and reads states, events and replies, rebuilding a snapshot of the
 * bid list that the window reads through Snapshot. Calls from the window become JSON commands
 * queued under the mutex, with the window's bid ids turned into the engine's through the mirrored
 * bids. When a connection fails or ends, the thread tries again, ssh attempts further apart each
 * time, and on reattaching asks for the events after the last one it saw. Notices and reports that
 * carry a claim are shown only after the engine answers the claim with ok.
 */
#include "app/RemoteEngineLink.h"

#include "app/AwaySummary.h"
#include "service/Protocol.h"

#include "engine/BidEvent.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

using nlohmann::json;

namespace {
constexpr const char* kClient = "quorrel";
// How often the thread looks at its commands and its end while the engine
// is quiet, and how long it waits between attempts to reach it.
constexpr int kPollMs = 50;
constexpr auto kRetry = std::chrono::milliseconds(500);
// Through ssh each attempt is a login: the first soon, the next ones
// further apart, so that a host that refuses is not hammered.
constexpr auto kFirstSshRetry = std::chrono::seconds(1);
constexpr auto kLongestSshRetry = std::chrono::seconds(16);
// How long the summary's connection waits for each of its answers.
constexpr int kAnswerMs = 5000;

// Microseconds since the epoch: the unit of seenTime_ and of the time HistorySince compares
// history lines against.
std::int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

RemoteEngineLink::RemoteEngineLink(EngineAddress address, const ServerList& servers, UserInterface& ui,
                                   EngineLinkObserver& observer, EngineSeen seen)
    : address_(std::move(address)),
      servers_(servers),
      ui_(ui),
      observer_(observer),
      snapshot_(std::make_shared<const EngineSnapshot>()) {
  // The saved time stands until the thread is attached and starts moving seenTime_ forward.
  startSeen_ = std::move(seen);
  seenTime_ = startSeen_.time;
  // Started last, once every member the thread reads is set; Stop, also run by the destructor,
  // joins it.
  thread_ = std::thread([this] { Run(); });
}

RemoteEngineLink::~RemoteEngineLink() { Stop(); }

void RemoteEngineLink::Stop() {
  // The same flag is handed to each connection through GiveUpWhen; join waits until Run has
  // returned.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

// The engine has loaded its own files: there is nothing for the window to
// tell, and no account dialog to open first.
bool RemoteEngineLink::Load(AccountStart& now, std::function<void(const AccountStart&)>) {
  std::lock_guard lock(mutex_);
  now.account = account_;
  now.askIfIncomplete = false;
  return true;
}

void RemoteEngineLink::Command(json command) {
  // While nothing is attached a command is dropped, not kept for later.
  if (!connected_) return;
  command["type"] = "command";
  std::lock_guard lock(mutex_);
  outgoing_.push_back(std::move(command));
}

// A linear search over the mirrored bids; 0 when no mirrored bid has this window id, and callers
// then send nothing.
std::uint32_t RemoteEngineLink::EngineId(std::uint32_t localId) const {
  std::lock_guard lock(mutex_);
  for (const auto& [engineId, bid] : bids_) {
    if (bid.Id() == localId) return engineId;
  }
  return 0;
}

void RemoteEngineLink::AddBid(const Bid& bid, bool) {
  // No id is sent: the new row appears only once a state or a bid event from the engine lists it.
  Command({{"command", "add"}, {"item", bid.Item()}, {"maxBid", bid.MaxBid()}, {"margin", bid.Margin()},
           {"group", bid.group}, {"groupWins", bid.groupWins}});
}

void RemoteEngineLink::EditBid(std::uint32_t id, std::uint32_t item, float maxBid, std::int32_t margin,
                               const std::string& group, std::int32_t groupWins) {
  if (const std::uint32_t engineId = EngineId(id)) {
    Command({{"command", "edit"}, {"bidId", engineId}, {"newItem", item}, {"maxBid", maxBid}, {"margin", margin},
             {"group", group}, {"groupWins", groupWins}});
  }
}

void RemoteEngineLink::DeleteBids(const std::vector<std::uint32_t>& ids) {
  for (const std::uint32_t id : ids) {
    // One delete command per bid; ids the mirror does not know are skipped.
    if (const std::uint32_t engineId = EngineId(id)) Command({{"command", "delete"}, {"bidId", engineId}});
  }
}

void RemoteEngineLink::Refresh(std::uint32_t id) {
  if (const std::uint32_t engineId = EngineId(id)) Command({{"command", "refresh"}, {"bidId", engineId}});
}

// The engine never sends the password: an empty one is the dialog's blank
// field, and sent, it would replace the one the engine keeps.
void RemoteEngineLink::SetAccount(const ::Account& account, std::function<void(const AccountSaved&)> done) {
  if (account.Password().empty()) {
    done(AccountSaved{false, false, false});
    return;
  }
  Command({{"command", "account"},
           {"userId", account.UserId()},
           {"password", account.Password()},
           {"location", account.Profile().name}});
  AccountSaved saved;
  // Saved only means the command was queued while connected, not that the engine has stored the
  // account.
  saved.saved = connected_;
  done(saved);
}

// The engine keeps no default margin of the window's: the next Add
// dialog offers it all the same.
void RemoteEngineLink::SetDefaultMargin(std::int32_t margin) {
  std::lock_guard lock(mutex_);
  defaultMargin_ = margin;
  // A new snapshot with a new revision, so the window sees the margin without the engine ever
  // hearing of it.
  Publish();
}

void RemoteEngineLink::SetSort(const SortOrder& order) {
  Command({{"command", "sort"}, {"column", order.Column()}, {"order", order.Order()}});
}

std::shared_ptr<const EngineSnapshot> RemoteEngineLink::Snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

// A connection of its own: the window asks seldom, and waits for it.
std::vector<HistoryLog::Line> RemoteEngineLink::HistoryLines(std::uint32_t item) const {
  std::vector<HistoryLog::Line> lines;
  EngineConnection connection;
  std::string problem;
  // Opens, greets and closes a connection of its own on the calling thread; any failure gives an
  // empty list.
  if (!connection.Open(address_, problem) || !connection.Hello(kClient, problem)) return lines;
  const auto reply = connection.Call({{"type", "command"}, {"command", "history"}, {"item", item}}, problem);
  if (!reply || !reply->value("ok", false) || !reply->contains("lines") || !(*reply)["lines"].is_array()) {
    return lines;
  }
  for (const json& line : (*reply)["lines"]) {
    if (!line.is_string()) continue;
    // Splits at the first four tabs only: "a\tb\tc\td\te\tf" gives a, b, c, d and "e\tf". A line
    // with fewer than five fields is dropped.
    std::vector<std::string> fields(1);
    for (const char c : line.get<std::string>()) {
      if (c == '\t' && fields.size() < 5) {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    if (fields.size() == 5) lines.push_back({fields[0], fields[1], fields[2], fields[3], fields[4]});
  }
  return lines;
}

std::string RemoteEngineLink::Trouble() const {
  std::lock_guard lock(mutex_);
  return trouble_;
}

std::string RemoteEngineLink::WhyNot(EngineConnection& connection, const std::string& problem) const {
  // Empty for a local socket or while stopping, which makes Run clear the shown trouble.
  if (!address_.Remote() || stopping_) return {};
  const std::string& host = address_.sshTarget;
  // Waits up to a second for ssh to end, so its exit code can say why.
  const std::optional<int> exit = connection.SshEnded(std::chrono::seconds(1));
  std::string said = connection.SshLastError();
  // ssh names the host itself; once is enough.
  if (said.rfind(host + ": ", 0) == 0) said.erase(0, host.size() + 2);
  const std::string because = said.empty() ? "." : ": " + said;
  if (!exit) return problem + " (ssh to " + host + ")";
  switch (*exit) {
    case 255: return "ssh can't log in to " + host + because;
    case 3: return "No quorrel-engine runs on " + host + ".";
    case 126:
    case 127: return "quorrel-engine can't be run on " + host + because;
    default: return "ssh to " + host + " ended (exit " + std::to_string(*exit) + ")" + because;
  }
}

void RemoteEngineLink::Run() {
  bool everAttached = false;
  // Doubles after each failed ssh attempt, 1, 2, 4, 8 and 16 seconds, then stays at 16; a greeting
  // that succeeds resets it.
  auto sshRetry = std::chrono::duration_cast<std::chrono::milliseconds>(kFirstSshRetry);
  while (!stopping_) {
    // The first attach takes the whole state; what came while no window
    // watched is asked for beside it.
    std::vector<BidEvent> away;
    // Fetched on a connection of its own before the first attach, and held in `away` until the
    // first state has given the list its rows.
    if (!everAttached && !startSeen_.run.empty()) away = WhileAway(startSeen_);
    EngineConnection connection;
    connection.ShowsNotifications();
    connection.GiveUpWhen(stopping_);
    std::string problem;
    std::optional<std::uint64_t> since;
    std::string run;
    std::int64_t seenTime = 0;
    {
      std::lock_guard lock(mutex_);
      // The last event id is sent only on a reconnect after an attach that learnt a run; the run
      // goes with it to Hello.
      if (everAttached && !run_.empty()) since = lastEvent_;
      run = run_;
      seenTime = seenTime_;
    }
    if (!connection.Open(address_, problem, true) || !connection.Hello(kClient, problem, since, run)) {
      const std::string why = WhyNot(connection, problem);
      bool changed = false;
      {
        std::lock_guard lock(mutex_);
        // Printed and passed on only when the reason changes, so a host that keeps refusing is
        // reported once, not on every retry.
        changed = why != trouble_;
        trouble_ = why;
      }
      // Once, for whoever reads the journal; the status bar keeps it meanwhile.
      if (changed && !why.empty()) std::fprintf(stderr, "quorrel: %s\n", why.c_str());
      if (changed) observer_.EngineChanged();
      const auto pause = address_.Remote() ? sshRetry : std::chrono::duration_cast<std::chrono::milliseconds>(kRetry);
      if (address_.Remote()) sshRetry = std::min<std::chrono::milliseconds>(sshRetry * 2, kLongestSshRetry);
      // Sleeps in 50 ms steps so that Stop is answered within one step rather than after the whole
      // pause.
      for (auto waited = std::chrono::milliseconds(0); waited < pause && !stopping_; waited += std::chrono::milliseconds(kPollMs)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
      }
      continue;
    }
    sshRetry = kFirstSshRetry;
    {
      std::lock_guard lock(mutex_);
      trouble_.clear();
    }
    bool attached = false;
    while (!stopping_) {
      std::deque<json> sending;
      {
        std::lock_guard lock(mutex_);
        // Takes every queued command in one swap and sends outside the lock, so the window never
        // waits on the socket.
        sending.swap(outgoing_);
        // Moves forward only while attached: the moment up to which the window is known to have
        // watched, which LastSeen saves.
        if (attached) seenTime_ = NowMicros();
      }
      bool sent = true;
      // After one failed send the rest are not tried and the connection is dropped; the unsent
      // commands are lost with it.
      for (json& command : sending) sent = sent && connection.Send(command);
      if (!sent) break;
      const auto message = connection.Receive(kPollMs, problem);
      if (!message) {
        // Only a receive that timed out after 50 ms keeps the connection, recognised by the exact
        // text of the problem; it loops back to send queued commands. Any other failure ends the
        // connection.
        if (problem == "The engine did not answer in time.") continue;
        break;
      }
      const std::string type = message->value("type", "");
      if (type == "state") {
        TakeState(*message);
        if (!attached) connected_ = attached = everAttached = true;
        observer_.EngineChanged();
        // Given after the state, so the list already has rows for the events.
        if (!away.empty()) observer_.HappenedWhileAway(away);
        away.clear();
        // Boxes and reports no window has shown yet.
        if (message->contains("pending") && (*message)["pending"].is_array()) {
          for (const json& waiting : (*message)["pending"]) Offer(connection, waiting);
        }
      } else if (type == "gap" && since) {
        // Another run, or events no longer kept: the state follows, and the
        // history tells the ends and placements since the window last saw.
        EngineConnection history;
        // A second connection for the history call, since the state arrives on this one.
        if (history.Open(address_, problem) && history.Hello(kClient, problem)) {
          away = HistorySince(history, seenTime);
        }
      } else if (type == "catch-up" && !attached) {
        // What the list shows stays; the events it missed follow.
        {
          std::lock_guard lock(mutex_);
          // Events up to this id are replays: steps go to missed_ instead of being shown, and
          // replayed notices open no box.
          catchUpTo_ = message->value("last", std::uint64_t{0});
          missed_.clear();
        }
        connected_ = attached = everAttached = true;
        observer_.EngineChanged();
        if (message->contains("pending") && (*message)["pending"].is_array()) {
          for (const json& waiting : (*message)["pending"]) Offer(connection, waiting);
        }
      } else if (type == "reply") {
        const std::string tag = message->value("tag", json()).is_string() ? (*message)["tag"].get<std::string>() : "";
        if (tag.rfind("claim ", 0) == 0) {
          // "claim 42" read from offset 6 gives 42, the key the claim was stored under.
          const auto claimed = claiming_.find(std::strtoull(tag.c_str() + 6, nullptr, 10));
          if (claimed != claiming_.end()) {
            // Shown only on ok; a refused claim is just forgotten.
            if (message->value("ok", false)) Show(claimed->second);
            claiming_.erase(claimed);
          }
        }
      } else if (type == "event" && attached) {
        bool caughtUp = true;
        {
          std::lock_guard lock(mutex_);
          lastEvent_ = message->value("id", lastEvent_);
          // With catchUpTo_ at 40, events 38 to 40 are replays and 41 is new.
          caughtUp = catchUpTo_ == 0 || lastEvent_ > catchUpTo_;
        }
        const std::string kind = message->value("event", "");
        if ((kind == "notice" || kind == "report") && !caughtUp) {
          // Told to the windows attached then; a reconnect opens no box.
        } else if (kind == "notice" || kind == "report") {
          Offer(connection, *message);
        } else if (kind == "step") {
          TakeStep(*message);
        } else {
          TakeEvent(*message);
          observer_.EngineChanged();
        }
      }
      std::vector<BidEvent> caughtUp;
      {
        std::lock_guard lock(mutex_);
        // Unlike the check above, this is >=: once the event with the last id has arrived, the
        // missed steps go to the observer in one batch.
        if (catchUpTo_ != 0 && lastEvent_ >= catchUpTo_) {
          catchUpTo_ = 0;
          caughtUp.swap(missed_);
        }
      }
      if (!caughtUp.empty()) observer_.HappenedWhileAway(caughtUp);
    }
    claiming_.clear();  // the engine keeps them for the next attach
    connected_ = false;
    {
      std::lock_guard lock(mutex_);
      // Commands for the lost connection and any half-done catch-up are dropped; the mirrored bids
      // stay and are published again.
      outgoing_.clear();
      catchUpTo_ = 0;
      missed_.clear();
      Publish();
    }
    observer_.EngineChanged();
  }
}

void RemoteEngineLink::TakeStep(const json& message) {
  BidEvent event;
  if (!message.contains("step") || !Protocol::EventFromJson(message["step"], event)) return;
  // Engine id to window id; 0 when the bid is not mirrored.
  event.bidId = LocalId(event.bidId);
  {
    std::lock_guard lock(mutex_);
    if (catchUpTo_ != 0) {
      // During a catch-up only steps AwaySummary counts are kept; the rest are dropped.
      if (AwaySummary::Counts(event)) missed_.push_back(event);
      return;
    }
  }
  observer_.BidEventHappened(event);
}

std::uint32_t RemoteEngineLink::LocalId(std::uint32_t engineId) const {
  std::lock_guard lock(mutex_);
  const auto found = bids_.find(engineId);
  return found != bids_.end() ? found->second.Id() : 0;
}

EngineSeen RemoteEngineLink::LastSeen() const {
  std::lock_guard lock(mutex_);
  // Until a state has named a run, the values read at the start are kept, so saving them loses
  // nothing.
  if (run_.empty()) return startSeen_;
  return {run_, lastEvent_, seenTime_};
}

std::vector<BidEvent> RemoteEngineLink::WhileAway(const EngineSeen& seen) {
  std::vector<BidEvent> events;
  EngineConnection connection;
  std::string problem;
  connection.GiveUpWhen(stopping_);
  if (!connection.Open(address_, problem) || !connection.Hello(kClient, problem, seen.event, seen.run)) {
    return events;
  }
  const auto first = connection.Receive(kAnswerMs, problem);
  if (!first) return events;
  // A gap: the events are not kept, so the history since the saved moment stands in for them.
  if (first->value("type", "") == "gap") return HistorySince(connection, seen.time);
  if (first->value("type", "") != "catch-up") return events;
  const std::uint64_t last = first->value("last", std::uint64_t{0});
  // Reads until an event id reaches the catch-up's last, skipping other messages; five silent
  // seconds end it.
  for (std::uint64_t id = seen.event; id < last && !stopping_;) {
    const auto message = connection.Receive(kAnswerMs, problem);
    if (!message) break;
    if (message->value("type", "") != "event") continue;
    // An event without an id counts as the last and ends the loop.
    id = message->value("id", last);
    BidEvent event;
    if (message->value("event", "") == "step" && message->contains("step") &&
        Protocol::EventFromJson((*message)["step"], event) && AwaySummary::Counts(event)) {
      events.push_back(event);
    }
  }
  return events;
}

std::vector<BidEvent> RemoteEngineLink::HistorySince(EngineConnection& connection, std::int64_t since) {
  std::vector<BidEvent> events;
  std::string problem;
  const auto reply = connection.Call({{"command", "history"}}, problem);
  if (!reply || !reply->contains("lines") || !(*reply)["lines"].is_array()) return events;
  // The history's own form of that moment: its times compare as text.
  BidEvent mark;
  mark.localTime = since;
  const std::string formatted = HistoryLog::Format(mark);
  // The time text is the formatted line's first field; a history line is newer only when its first
  // field sorts after it as text, equal ones included among the older.
  const std::string after = formatted.substr(0, formatted.find('\t'));
  for (const json& line : (*reply)["lines"]) {
    if (!line.is_string()) continue;
    const std::string text = line.get<std::string>();
    std::vector<std::string> fields;
    std::size_t begin = 0;
    // Splits off four fields, time first, then the item and the kind name; the rest of the line,
    // tabs included, becomes the details.
    for (std::size_t tab; fields.size() < 4 && (tab = text.find('\t', begin)) != std::string::npos; begin = tab + 1) {
      fields.push_back(text.substr(begin, tab - begin));
    }
    BidEvent event;
    if (fields.size() != 4 || fields[0] <= after || !EventKindNamed(fields[3], event.kind)) continue;
    event.item = static_cast<std::uint32_t>(std::strtoul(fields[2].c_str(), nullptr, 10));
    event.details = text.substr(begin);
    if (AwaySummary::Counts(event)) events.push_back(event);
  }
  return events;
}

void RemoteEngineLink::Offer(EngineConnection& connection, const json& event) {
  const json claim = event.value("claim", json());
  // An engine that asks for no claims: every window shows everything.
  if (!claim.is_number_unsigned()) {
    Show(event);
    return;
  }
  const std::uint64_t id = claim.get<std::uint64_t>();
  // A claim already waiting for its reply is not sent twice, as when the same notice comes both in
  // a state's pending list and as an event.
  if (claiming_.count(id) != 0) return;
  claiming_.emplace(id, event);
  // The answer comes back in Run's loop as a reply carrying this tag.
  connection.Send({{"type", "command"}, {"command", "claim"}, {"claim", id}, {"tag", "claim " + std::to_string(id)}});
}

void RemoteEngineLink::Show(const json& event) {
  if (event.value("event", "") == "notice") {
    ui_.PostErrorBox(event.value("text", ""));
  } else {
    // Any event other than a notice is shown as a report.
    ui_.PostErrorReport(event.value("cause", ""), event.value("page", ""), [] {});
  }
}

void RemoteEngineLink::TakeState(const json& state) {
  std::lock_guard lock(mutex_);
  std::map<std::uint32_t, Bid> bids;
  order_.clear();
  if (state.contains("bids") && state["bids"].is_array()) {
    for (const json& entry : state["bids"]) {
      const std::uint32_t engineId = entry.value("id", 0u);
      auto known = bids_.find(engineId);
      // A known bid starts from its mirrored copy, which BidFromJson then updates.
      Bid bid = known != bids_.end() ? known->second : Bid();
      // Entries with id 0 or that fail to read are dropped; bids the state leaves out vanish
      // because the whole map is replaced.
      if (engineId == 0 || !Protocol::BidFromJson(entry, bid)) continue;
      bids.emplace(engineId, bid);
      order_.push_back(engineId);
    }
  }
  bids_ = std::move(bids);
  run_ = state.value("run", std::string());
  lastEvent_ = state.value("last", std::uint64_t{0});
  if (state.contains("account")) {
    const json& account = state["account"];
    // The password goes in empty: the engine never sends it.
    account_.SetAccount(servers_, account.value("userId", ""), "", account.value("location", ""));
    account_.SetVerified(account.value("verified", false));
  }
  // Kept when the state carries no default margin.
  defaultMargin_ = state.value("defaultMargin", defaultMargin_);
  // An engine of before this field has none: nothing to tell.
  saveFailure_ = state.contains("saveFailure") && state["saveFailure"].is_string()
                     ? state["saveFailure"].get<std::string>()
                     : std::string();
  Publish();
}

void RemoteEngineLink::TakeEvent(const json& message) {
  std::lock_guard lock(mutex_);
  const std::string kind = message.value("event", "");
  if (kind == "bid" && message.contains("bid")) {
    const std::uint32_t engineId = message["bid"].value("id", 0u);
    auto known = bids_.find(engineId);
    Bid bid = known != bids_.end() ? known->second : Bid();
    if (engineId != 0 && Protocol::BidFromJson(message["bid"], bid)) {
      // A bid not seen before goes to the end of the order.
      if (known == bids_.end()) order_.push_back(engineId);
      bids_.insert_or_assign(engineId, bid);
    }
  } else if (kind == "removed") {
    const std::uint32_t engineId = message.value("bidId", 0u);
    bids_.erase(engineId);
    // Removed from both the map and the order; an unknown id changes nothing.
    std::erase(order_, engineId);
  } else if (kind == "order" && message.contains("ids") && message["ids"].is_array()) {
    std::vector<std::uint32_t> order;
    for (const json& id : message["ids"]) {
      // Ids that are not unsigned or not mirrored are left out; a mirrored bid missing from the
      // list stays in bids_ but is not shown.
      if (id.is_number_unsigned() && bids_.count(id.get<std::uint32_t>()) != 0) order.push_back(id.get<std::uint32_t>());
    }
    order_ = std::move(order);
  } else if (kind == "account" && message.contains("account")) {
    const json& account = message["account"];
    account_.SetAccount(servers_, account.value("userId", ""), "", account.value("location", ""));
    account_.SetVerified(account.value("verified", false));
  } else if (kind == "save" && message.contains("failure") && message["failure"].is_string()) {
    saveFailure_ = message["failure"].get<std::string>();
  }
  Publish();
}

void RemoteEngineLink::Publish() {
  // Callers hold mutex_. A fresh snapshot each time, so a reader still holding the old pointer
  // keeps a consistent copy, and the revision tells it something changed.
  auto next = std::make_shared<EngineSnapshot>();
  for (const std::uint32_t engineId : order_) {
    if (auto found = bids_.find(engineId); found != bids_.end()) next->rows.push_back(found->second);
  }
  next->account = account_;
  next->defaultMargin = defaultMargin_;
  next->saveFailure = saveFailure_;
  next->revision = ++revision_;
  snapshot_ = std::move(next);
}

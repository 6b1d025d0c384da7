// quorrel-cli: the command line of a running quorrel-engine, on this
// machine or, with --connect, on another one through ssh.
#include "bids/Bid.h"
#include "bids/BidOptions.h"
#include "cli/PasswordInput.h"
#include "service/EngineConnection.h"
#include "service/SocketPlace.h"
#include "site/DataPaths.h"
#include "site/WipedString.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

// Exit codes, as the README lists them.
constexpr int kOk = 0;
// Returned when a call's reply lacks ok, when verify reports anything but "Account: Verified", or
// when a change was accepted but the list still could not be saved.
constexpr int kEngineSaidNo = 1;
// Also returned when a local check of the item, bid, margin, group wins or password fails, before
// any engine is contacted.
constexpr int kUsage = 2;
// No connection could be opened, or the connection failed while waiting for a reply.
constexpr int kNoEngine = 3;
// The hello or the greeting failed, or main caught a message it could not read.
constexpr int kRefused = 4;

// Goes to stderr with a usage error and to stdout for help.
constexpr const char* kUsageText =
    "Usage: quorrel-cli [--connect [USER@]HOST] COMMAND\n"
    "Commands:\n"
    "  list [--json]                                  the bids, one a line, tab-separated\n"
    "  add ITEM MAXBID [--margin S] [--group G]       a new bid\n"
    "  edit ITEM [--max X] [--margin S] [--group G]   change a bid\n"
    "    add, edit: [--group-wins N]                  win up to N of the bid's group (1 to 99)\n"
    "  delete ITEM                                    remove a bid\n"
    "  refresh [ITEM]                                 read one bid, or all, from the site now\n"
    "  history [ITEM]                                 every step of a bid, or of all\n"
    "  status                                         the engine, its files and its clients\n"
    "  watch [--json] [--since N --run R]             events as they come\n"
    "  account USERID [--location L]                  set the account; the password is asked for\n"
    "                                                 (or read from standard input, never an argument)\n"
    "  verify                                         sign in with the account: does it work?\n"
    "  stop                                           end the engine (it saves the list)\n";

int Usage(const std::string& problem = {}) {
  // The problem line is printed only when there is one; Split leaves it empty when it succeeds but
  // the count of words is wrong, so only the usage shows.
  if (!problem.empty()) std::fprintf(stderr, "quorrel-cli: %s\n", problem.c_str());
  std::fputs(kUsageText, stderr);
  return kUsage;
}

// A cell as one field of a tab-separated line. The site's words reach a
// terminal: none of their control bytes (escapes among them) goes with them.
std::string Field(std::string text) {
  for (char& c : text) {
    // The cast keeps bytes above 127. Tabs and line breaks also become blanks, so a cell can
    // neither split the line nor add a field.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

std::string BidLine(const json& bid) {
  std::string line;
  const json& cells = bid["cells"];
  // Starts at index 1, so the first cell is never printed; tabs go only between cells. A cell that
  // is not a string throws, which main catches.
  for (std::size_t column = 1; column < cells.size(); ++column) {
    if (column > 1) line += '\t';
    line += Field(cells[column].get<std::string>());
  }
  return line;
}

// Options after the command's own words: "--name value" pairs and flags.
struct Arguments {
  std::vector<std::string> words;
  std::map<std::string, std::string> options;
  std::map<std::string, bool> flags;
};

// A word of more than two characters that starts with "--" is an option; anything else, "--" alone
// or "-x" included, is a word. Flags are tried before valued names, and a repeated option keeps
// its last value. Example: ["12", "5", "--margin", "3"] gives words 12 and 5 with margin 3.
std::optional<Arguments> Split(const std::vector<std::string>& given, const std::vector<std::string>& valued,
                               const std::vector<std::string>& flags, std::string& problem) {
  Arguments out;
  for (std::size_t i = 0; i < given.size(); ++i) {
    const std::string& word = given[i];
    if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
      const std::string name = word.substr(2);
      if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
        out.flags[name] = true;
      } else if (std::find(valued.begin(), valued.end(), name) != valued.end() && i + 1 < given.size()) {
        out.options[name] = given[++i];
      } else {
        problem = "unknown option or missing value: " + word;
        return std::nullopt;
      }
    } else {
      out.words.push_back(word);
    }
  }
  return out;
}

class Cli {
 public:
  explicit Cli(std::string target) : target_(std::move(target)) {}

  // The connection, greeted; on failure the exit code in `code`.
  bool Attach(int& code, std::optional<std::uint64_t> since = {}, const std::string& run = {}) {
    // Each Attach makes a new connection and drops the one before, so a reattach in Watch starts
    // fresh.
    connection_ = std::make_unique<EngineConnection>();
    std::string problem;
    const DataPaths paths = DataPaths::ForRunningProgram();
    // With no --connect target the local socket in the data folder is used; otherwise the engine
    // is reached through ssh.
    const bool open = connection_->Open(target_.empty() ? EngineAddress::Local(SocketPlace::SocketPath(paths.DataFolder()))
                                                        : EngineAddress::Ssh(target_),
                                        problem);
    if (!open) {
      std::fprintf(stderr, "quorrel-cli: %s\n", problem.c_str());
      // The start hint is added only when the problem text begins with "No engine runs".
      if (problem.rfind("No engine runs", 0) == 0) {
        std::fprintf(stderr, "Start one with \"quorrel-engine &\" or \"systemctl --user start quorrel-engine\".\n");
      }
      code = kNoEngine;
      return false;
    }
    if (!connection_->Hello("quorrel-cli", problem, since, run)) {
      std::fprintf(stderr, "quorrel-cli: %s\n", problem.c_str());
      // Over ssh, a connection closed at the hello is taken as no engine on that host; any other
      // hello failure counts as refused.
      if (!target_.empty() && problem == "The engine closed the connection.") {
        std::fprintf(stderr, "Is quorrel-engine running on %s, and installed where ssh finds it?\n", target_.c_str());
        code = kNoEngine;
      } else {
        code = kRefused;
      }
      return false;
    }
    return true;
  }

  // The message after the hello: the state, or a catch-up or a gap.
  std::optional<json> Greeting(int& code) {
    std::string problem;
    auto message = connection_->Receive(30'000, problem);
    // A "refused" message is turned into a failure, so it exits like a missing message, with
    // kRefused and the engine's error text.
    if (message && message->value("type", "") == "refused") {
      problem = "The engine refused this client: " + message->value("error", std::string());
      message.reset();
    }
    if (!message) {
      std::fprintf(stderr, "quorrel-cli: %s\n", problem.c_str());
      code = kRefused;
    }
    return message;
  }

  int Run(json command, const std::function<void(const json&)>& done) {
    int code = kOk;
    if (!Attach(code)) return code;
    const auto state = Greeting(code);
    if (!state) return code;
    // Only add, edit and delete count as changes that must reach the saved list.
    const bool changes = command.value("command", "") == "add" || command.value("command", "") == "edit" ||
                         command.value("command", "") == "delete";
    // The save failure starts from the greeting's state, and seeSave updates it from every save
    // event, whether it comes during the call or after it; an empty failure means the last save
    // worked.
    std::string saveFailure = state->value("saveFailure", std::string());
    const auto seeSave = [&](const json& event) {
      if (event.value("event", "") == "save") saveFailure = event.value("failure", std::string());
    };
    std::string problem;
    // Events that arrive while the call waits for its reply are passed to seeSave.
    const auto reply = connection_->Call(std::move(command), problem, seeSave);
    if (!reply) {
      std::fprintf(stderr, "quorrel-cli: %s\n", problem.c_str());
      return kNoEngine;
    }
    if (!reply->value("ok", false)) {
      std::fprintf(stderr, "quorrel-cli: %s\n", reply->value("error", std::string("the engine said no")).c_str());
      return kEngineSaidNo;
    }
    // The reply handler runs only for an ok reply.
    if (done) done(*reply);
    // The bid list could not be saved before: this change is saved again
    // (the engine tries at each change), and a success is told by an event.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
         changes && !saveFailure.empty() && std::chrono::steady_clock::now() < end;) {
      const auto message = connection_->Receive(200, problem);
      if (message) seeSave(*message);
      if (!message && problem != "The engine did not answer in time.") break;
    }
    if (changes && !saveFailure.empty()) {
      // The change was accepted, yet the list is still unsaved: the failure text is printed and
      // kEngineSaidNo returned.
      std::fprintf(stderr, "quorrel-cli: %s\n", saveFailure.c_str());
      return kEngineSaidNo;
    }
    return kOk;
  }

  // Sends no command: the bids come from the greeting's state.
  int List(bool asJson) {
    int code = kOk;
    if (!Attach(code)) return code;
    const auto state = Greeting(code);
    if (!state) return code;
    if (asJson) {
      // With --json the whole bids array goes out as one protocol line; otherwise each bid goes as
      // one tab-separated line.
      std::printf("%s", Protocol::Line((*state)["bids"]).c_str());
    } else {
      for (const json& bid : (*state)["bids"]) std::printf("%s\n", BidLine(bid).c_str());
    }
    return kOk;
  }

  // Follows the events; a lost connection is tried again every second,
  // and the events missed meanwhile come with the next attach.
  int Watch(bool asJson, std::optional<std::uint64_t> since, std::string run) {
    // told keeps "trying again" from repeating while attempts keep failing; it is cleared after
    // each successful attach.
    bool told = false;
    for (;;) {
      int code = kOk;
      if (!Attach(code, since, run)) {
        // A refusal always ends the watch. No engine ends it only on the very first attempt
        // without --since; after that, or when resuming with --since, attempts repeat every
        // second.
        if (code == kRefused || (code == kNoEngine && !told && !since)) return code;
        if (!told) std::fprintf(stderr, "Not connected to the engine (trying again)\n");
        told = true;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        continue;
      }
      told = false;
      // The run from the engine's hello is kept, so that the next Attach sends it together with
      // `since`.
      run = connection_->EngineHello().value("run", std::string());
      std::string problem;
      for (;;) {
        // Only a failed receive ends the inner loop, which then leads to a reconnect.
        auto message = connection_->Receive(-1, problem);
        if (!message) break;
        const std::string type = message->value("type", "");
        if (type == "state" || type == "catch-up" || type == "gap") {
          // `since` advances to the "last" of a state, catch-up or gap and to the id of each
          // event, so a reattach asks for what came after the last one seen.
          since = message->value("last", std::uint64_t{0});
          if (type == "gap") {
            std::fprintf(stderr, "Missed the events after %llu: %s.\n",
                         static_cast<unsigned long long>(message->value("since", std::uint64_t{0})),
                         message->value("why", std::string()).c_str());
          }
          // In text mode the state itself is not printed, but catch-up and gap messages are, as
          // protocol lines.
          if (asJson || type != "state") std::printf("%s", Protocol::Line(*message).c_str());
          // Boxes and reports no window has shown yet: printed, never claimed.
          if (!asJson && message->contains("pending") && (*message)["pending"].is_array()) {
            for (const json& waiting : (*message)["pending"]) std::printf("%s\n", EventLine(waiting).c_str());
          }
        } else if (type == "event") {
          since = message->value("id", std::uint64_t{0});
          std::printf("%s", asJson ? Protocol::Line(*message).c_str() : (EventLine(*message) + "\n").c_str());
        }
        // Flushed after each message, so piped output is not held back.
        std::fflush(stdout);
      }
      std::fprintf(stderr, "Not connected to the engine (trying again)\n");
      told = true;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }

  // The result comes as the engine's box "Account: …", which this client,
  // having asked, shows and so claims: no window shows it again.
  int Verify() {
    int code = kOk;
    // Only whether a greeting came matters here; its content is not used.
    if (!Attach(code) || !Greeting(code)) return code;
    std::string problem;
    const auto reply = connection_->Call({{"command", "verify"}}, problem);
    if (!reply) {
      std::fprintf(stderr, "quorrel-cli: %s\n", problem.c_str());
      return kNoEngine;
    }
    for (;;) {
      // Each wait is up to 120'000, and any receive failure ends the verify with kNoEngine.
      // Messages other than a notice beginning "Account: " are skipped.
      auto message = connection_->Receive(120'000, problem);
      if (!message) {
        std::fprintf(stderr, "quorrel-cli: %s\n", problem.c_str());
        return kNoEngine;
      }
      const std::string text = message->value("text", std::string());
      if (message->value("event", "") != "notice" || text.rfind("Account: ", 0) != 0) continue;
      // The result of the claim call is ignored; the verify outcome is printed either way.
      if (message->contains("claim")) (void)connection_->Call({{"command", "claim"}, {"claim", (*message)["claim"]}}, problem);
      // Only the exact text "Account: Verified" counts as success and goes to stdout; any other
      // account notice goes to stderr with kEngineSaidNo.
      const bool verified = text == "Account: Verified";
      std::fprintf(verified ? stdout : stderr, "%s\n", text.c_str());
      return verified ? kOk : kEngineSaidNo;
    }
  }

  int Stop() {
    return Run({{"command", "stop"}}, [this](const json&) {
      // Ended once the engine closes the connection.
      std::string problem;
      // Drains messages until the first failed receive, whether from the connection closing or a
      // wait of 10'000 running out, then prints that the engine has ended.
      while (connection_->Receive(10'000, problem)) {
      }
      std::printf("The engine has ended.\n");
    });
  }

 private:
  // Each line is the id, a tab and the kind, followed by kind-specific fields; a kind not listed
  // gives just the id and the kind.
  static std::string EventLine(const json& event) {
    const std::string kind = event.value("event", "");
    std::string line = std::to_string(event.value("id", std::uint64_t{0})) + '\t' + kind;
    if (kind == "bid") {
      line += '\t' + BidLine(event["bid"]);
    } else if (kind == "step") {
      const json& step = event["step"];
      line += '\t' + std::to_string(step.value("item", 0u)) + '\t' + step.value("step", std::string()) + '\t' +
              Field(step.value("details", std::string()));
    } else if (kind == "removed") {
      line += '\t' + std::to_string(event.value("item", 0u));
    } else if (kind == "notice") {
      line += '\t' + Field(event.value("text", std::string()));
    } else if (kind == "report") {
      line += '\t' + Field(event.value("cause", std::string()));
    } else if (kind == "claimed") {
      line += '\t' + std::to_string(event.value("claim", std::uint64_t{0}));
    } else if (kind == "account") {
      line += '\t' + event["account"].value("userId", std::string()) + '\t' +
              (event["account"].value("verified", false) ? "verified" : "not verified");
    }
    return line;
  }

  std::string target_;
  std::unique_ptr<EngineConnection> connection_;
};

}  // namespace

namespace {

int Main(int argc, char** argv) {
  std::vector<std::string> given(argv + 1, argv + argc);
  std::string target;
  // --connect is recognised only as the very first argument and takes the next word as its target.
  if (!given.empty() && given[0] == "--connect") {
    if (given.size() < 2) return Usage("--connect needs [USER@]HOST");
    target = given[1];
    given.erase(given.begin(), given.begin() + 2);
  }
  if (given.empty()) return Usage();
  const std::string command = given[0];
  given.erase(given.begin());
  // Help goes to stdout and exits with kOk, unlike a usage error.
  if (command == "--help" || command == "help") {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  std::string problem;
  Cli cli(target);
  // Checked here as the bid dialog checks them, so that a typing error is
  // told before any engine is asked; the engine checks them again.
  const auto check = [](const std::string& item, const std::string& maxBid, const std::string& margin) {
    // The scratch bid only takes the checked values; it is discarded, and just the refusal
    // matters.
    Bid scratch;
    const char* refusal = BidOptions::Check(item, maxBid, margin, scratch);
    if (refusal != nullptr) std::fprintf(stderr, "quorrel-cli: %s: %s\n", BidOptions::kCaption, refusal);
    return refusal == nullptr;
  };
  // "--group-wins N" into the message, checked as the engine will.
  const auto groupWins = [](const std::map<std::string, std::string>& options, json& message) {
    const auto found = options.find("group-wins");
    if (found == options.end()) return true;
    if (BidOptions::ReadGroupWins(found->second) == 0) {
      std::fprintf(stderr, "quorrel-cli: %s: %s\n", BidOptions::kCaption, BidOptions::kIllegalGroupWins);
      return false;
    }
    // The text is sent as typed, so "07" goes as "07".
    message["groupWins"] = found->second;
    return true;
  };

  if (command == "list") {
    const auto args = Split(given, {}, {"json"}, problem);
    if (!args || !args->words.empty()) return Usage(problem);
    return cli.List(args->flags.count("json") != 0);
  }
  if (command == "add") {
    const auto args = Split(given, {"margin", "group", "group-wins"}, {}, problem);
    if (!args || args->words.size() != 2) return Usage(problem);
    const auto margin = args->options.find("margin");
    // Without --margin the check reads "1", and the message then leaves the margin out.
    if (!check(args->words[0], args->words[1], margin != args->options.end() ? margin->second : "1")) return kUsage;
    json add = {{"command", "add"}, {"item", args->words[0]}, {"maxBid", args->words[1]}};
    if (margin != args->options.end()) add["margin"] = margin->second;
    if (args->options.count("group")) add["group"] = args->options.at("group");
    if (!groupWins(args->options, add)) return kUsage;
    return cli.Run(add, [](const json&) {});
  }
  if (command == "edit") {
    const auto args = Split(given, {"max", "margin", "group", "group-wins"}, {}, problem);
    if (!args || args->words.size() != 1) return Usage(problem);
    const auto value = [&](const char* name, const char* otherwise) {
      const auto found = args->options.find(name);
      return found != args->options.end() ? found->second : std::string(otherwise);
    };
    // When --max or --margin is absent the check reads "0" or "1" in its place, and the message
    // leaves that field out.
    if (!check(args->words[0], value("max", "0"), value("margin", "1"))) return kUsage;
    json edit = {{"command", "edit"}, {"item", args->words[0]}};
    if (args->options.count("max")) edit["maxBid"] = args->options.at("max");
    if (args->options.count("margin")) edit["margin"] = args->options.at("margin");
    if (args->options.count("group")) edit["group"] = args->options.at("group");
    if (!groupWins(args->options, edit)) return kUsage;
    return cli.Run(edit, [](const json&) {});
  }
  if (command == "delete") {
    if (given.size() != 1) return Usage();
    // Only the item is really checked here; the bid and margin texts are fixed ones.
    if (!check(given[0], "0", "1")) return kUsage;
    return cli.Run({{"command", "delete"}, {"item", given[0]}}, [](const json&) {});
  }
  if (command == "refresh" || command == "history") {
    // Zero items means all bids and one means that bid; more is a usage error.
    if (given.size() > 1) return Usage();
    json request = {{"command", command}};
    if (given.size() == 1) {
      if (!check(given[0], "0", "1")) return kUsage;
      request["item"] = given[0];
    }
    return cli.Run(request, [](const json& reply) {
      // A reply without "lines" prints nothing.
      if (!reply.contains("lines")) return;
      for (const json& line : reply["lines"]) std::printf("%s\n", line.get<std::string>().c_str());
    });
  }
  if (command == "status") {
    if (!given.empty()) return Usage();
    return cli.Run({{"command", "status"}}, [](const json& reply) {
      for (const auto& [name, value] : reply.items()) {
        // Every reply field is printed except ok, type and tag.
        if (name == "ok" || name == "type" || name == "tag") continue;
        if (name == "siteClocks") {
          // Only once the site has answered: before that there is no estimate.
          for (const json& clock : value) {
            // Values are millionths of a second, so an "ahead" of 1500000 prints as +1.500 s.
            std::printf("site clock\t%s: %+.3f s against this computer, estimate %.3f s wide\n",
                        clock.value("host", std::string()).c_str(), clock.value("ahead", 0LL) / 1e6,
                        clock.value("width", 0LL) / 1e6);
          }
        } else if (name == "account") {
          std::printf("account\t%s at %s, %s\n", value.value("userId", std::string()).c_str(),
                      value.value("location", std::string()).c_str(),
                      value.value("verified", false) ? "verified" : "not verified");
        } else {
          // Strings print bare; any other value prints as its JSON text.
          std::printf("%s\t%s\n", name.c_str(), value.is_string() ? value.get<std::string>().c_str() : value.dump().c_str());
        }
      }
    });
  }
  if (command == "watch") {
    const auto args = Split(given, {"since", "run"}, {"json"}, problem);
    // --since and --run must come together or not at all.
    if (!args || !args->words.empty() || (args->options.count("since") != args->options.count("run"))) {
      return Usage(problem);
    }
    std::optional<std::uint64_t> since;
    if (args->options.count("since")) {
      try {
        // stoull throws on a value that does not begin with a number, which becomes a usage error.
        since = std::stoull(args->options.at("since"));
      } catch (...) {
        return Usage("--since takes an event id");
      }
    }
    return cli.Watch(args->flags.count("json") != 0, since, args->options.count("run") ? args->options.at("run") : "");
  }
  if (command == "stop") {
    if (!given.empty()) return Usage();
    return cli.Stop();
  }
  if (command == "account") {
    const auto args = Split(given, {"location"}, {}, problem);
    // A second word can only be a password given as an argument, and it is refused.
    if (args && args->words.size() > 1) {
      return Usage("the password is never an argument (others could read it): it is asked for, or read from "
                   "standard input");
    }
    // A missing or empty user id is a usage error.
    if (!args || args->words.size() != 1 || args->words[0].empty()) return Usage(problem);
    const std::string& user = args->words[0];
    std::string password;
    // Read prompts with the user id; per the usage text, it reads the password from the terminal
    // or from standard input.
    if (!PasswordInput::Read("Password for " + user + ": ", password, problem)) {
      std::fprintf(stderr, "quorrel-cli: %s\n", problem.c_str());
      return kUsage;
    }
    // An empty password stops before any engine is contacted.
    if (password.empty()) {
      std::fprintf(stderr, "quorrel-cli: The password is empty: the account is left as it was.\n");
      return kUsage;
    }
    json request = {{"command", "account"}, {"userId", user}, {"password", password}};
    // The local copy is wiped once it has been copied into the request.
    Wipe(password);
    if (args->options.count("location")) request["location"] = args->options.at("location");
    const int code = cli.Run(std::move(request), [](const json& reply) {
      const json account = reply.value("account", json::object());
      std::printf("The account is now %s at %s. \"quorrel-cli verify\" tells whether the site takes it.\n",
                  account.value("userId", std::string()).c_str(), account.value("location", std::string()).c_str());
    });
    return code;
  }
  if (command == "verify") {
    if (!given.empty()) return Usage();
    return cli.Verify();
  }
  // Any word not matched above ends as a usage error.
  return Usage("unknown command: " + command);
}

}  // namespace

int main(int argc, char** argv) {
  // What the engine sends is read by the protocol's kinds; a field of
  // another kind (a number for a text) throws from the JSON library.
  try {
    return Main(argc, argv);
  } catch (const nlohmann::json::exception&) {
    std::fprintf(stderr, "quorrel-cli: The engine sent a message this client does not understand.\n");
    // A field of an unexpected kind in any engine message lands here with kRefused.
    return kRefused;
  }
}

#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

class Bid;
struct BidEvent;

// The engine's socket speaks JSON, one object a line (docs/protocol.md).
namespace Protocol {

// Raised whenever a message changes meaning; peers of another version are
// refused by both sides, never half understood.
constexpr int kVersion = 1;
// A longer line is an error: no peer makes the other hold unbounded text.
// A client's lines are commands; the engine's may hold the whole list.
constexpr std::size_t kMaxLine = 64 * 1024;
constexpr std::size_t kMaxEngineLine = 64 * 1024 * 1024;

// A message as it goes on the wire, with its line end.
std::string Line(const nlohmann::json& message);

nlohmann::json BidJson(const Bid& bid);
// A client's copy of the engine's bid: the user's fields and the last
// read's, into `bid`, which keeps its own id. False, leaving `bid` as it
// was, when a field is missing, of the wrong type or out of range.
bool BidFromJson(const nlohmann::json& json, Bid& bid);
nlohmann::json EventJson(const BidEvent& event);
// The step back, as the engine saw it; false for a step this program does
// not know or a field of the wrong type.
bool EventFromJson(const nlohmann::json& json, BidEvent& event);

// The engine's side of the hello, and the client's.
nlohmann::json EngineHello(const std::string& version);
// `notifications`: the client shows the desktop notifications itself, so
// the engine sends none while it is attached.
nlohmann::json ClientHello(const std::string& client, std::optional<std::uint64_t> since,
                           bool notifications = false);

// Parses one line; nullopt for anything but a JSON object.
std::optional<nlohmann::json> Parse(const std::string& line);

// Why a peer's hello is not one to go on with; "" when it is.
std::string HelloProblem(const nlohmann::json& hello, const char* peer);

// Splits what a descriptor delivers into lines, refusing any longer than
// kMaxLine. One thread.
class LineReader {
 public:
  enum class Result { kLine, kNeedMore, kTooLong };
  explicit LineReader(std::size_t limit = kMaxLine) : limit_(limit) {}
  void Add(const char* data, std::size_t size) { buffer_.append(data, size); }
  Result Next(std::string& line);

 private:
  std::size_t limit_;
  std::string buffer_;
};

}  // namespace Protocol

/*
 * Turns the engine's bids and bid steps into JSON objects for the socket and back, builds and
 * checks the two hellos, and cuts incoming bytes into lines. The readers (BidFromJson,
 * EventFromJson) check every field into a local copy and assign to the caller's object only once
 * all checks pass, so a refused message leaves it untouched. Line writes a message compactly with
 * a closing newline. LineReader enforces the length limit before any line is handed on, so Parse
 * only ever sees bounded text.
 */
#include "service/Protocol.h"

#include "bids/Bid.h"
#include "bids/BidColumns.h"
#include "bids/BidOptions.h"
#include "bids/BidStatus.h"
#include "engine/BidEvent.h"

#include <cstdint>

namespace Protocol {

using nlohmann::json;

// dump(-1) adds no indentation or line breaks, so the object stays on one line, and the newline
// added here is what LineReader on the other side splits on.
std::string Line(const json& message) {
  // Site texts are bytes in the site's own encoding: whatever is not UTF-8
  // is replaced, so that one odd title cannot break a message.
  return message.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
}

json BidJson(const Bid& bid) {
  json cells = json::array();
  // One text per column, in column order from 0 to kCount - 1, as the engine renders the row.
  for (int column = 0; column < BidColumns::kCount; ++column) cells.push_back(BidColumns::CellText(bid, column));
  return {{"id", bid.Id()},
          {"item", bid.Item()},
          {"maxBid", bid.MaxBid()},
          {"margin", bid.Margin()},
          {"group", bid.group},
          {"groupWins", bid.groupWins},
          {"title", bid.title},
          {"currentBid", bid.currentBid},
          {"highBidder", bid.highBidder},
          {"status", StatusText(bid.status)},
          {"secondsLeft", bid.secondsLeft},
          {"note", bid.note},
          {"cells", cells},
          // "Waiting" is two states, and the icon tells a stale read.
          {"statusCode", static_cast<std::uint32_t>(bid.status)},
          {"fresh", bid.dataFresh}};
}

bool BidFromJson(const json& in, Bid& bid) {
  if (!in.is_object()) return false;
  // A key that is present but holds no string fails just as a missing one does.
  const auto isText = [&](const char* key) { return in.contains(key) && in[key].is_string(); };
  for (const char* key : {"group", "title", "currentBid", "highBidder", "note"}) {
    if (!isText(key)) return false;
  }
  // maxBid may be any number, integer or float, while item must be unsigned, so a negative or
  // fractional item fails here.
  if (!in.contains("item") || !in["item"].is_number_unsigned() || !in.contains("maxBid") ||
      !in["maxBid"].is_number() || !in.contains("margin") || !in["margin"].is_number_integer() ||
      !in.contains("secondsLeft") || !in["secondsLeft"].is_number_integer()) {
    return false;
  }
  const auto item = in["item"].get<std::uint64_t>();
  const auto margin = in["margin"].get<std::int64_t>();
  const auto secondsLeft = in["secondsLeft"].get<std::int64_t>();
  // Example: a margin of 0 or 2147483648 fails, while a secondsLeft of -5 passes, as it only has
  // to fit in 32 bits.
  if (item > UINT32_MAX || margin < 1 || margin > INT32_MAX || secondsLeft < INT32_MIN || secondsLeft > INT32_MAX) return false;
  BidStatus status = BidStatus::Unknown;
  // statusCode is optional and the status stays Unknown without it; a code above
  // BidStatus::Cancelled's value, or one that is not an unsigned number, refuses the whole bid.
  if (in.contains("statusCode")) {
    if (!in["statusCode"].is_number_unsigned() ||
        in["statusCode"].get<std::uint64_t>() > static_cast<std::uint32_t>(BidStatus::Cancelled)) {
      return false;
    }
    status = static_cast<BidStatus>(in["statusCode"].get<std::uint32_t>());
  }
  // Works on a copy of `bid`, so its id and the fields not read here stay, and a setter that
  // refuses its value leaves the caller's bid as it was.
  Bid read = bid;
  if (!read.SetItem(static_cast<std::uint32_t>(item)) || !read.SetMaxBid(in["maxBid"].get<float>()) ||
      !read.SetMargin(static_cast<std::int32_t>(margin))) {
    return false;
  }
  read.group = in["group"].get<std::string>();
  // An engine of before "Win up to N" sends none: one win.
  read.groupWins = 1;
  if (in.contains("groupWins")) {
    if (!in["groupWins"].is_number_unsigned()) return false;
    const auto wins = in["groupWins"].get<std::uint64_t>();
    if (wins < 1 || wins > BidOptions::kMostGroupWins) return false;
    read.groupWins = static_cast<std::int32_t>(wins);
  }
  read.title = in["title"].get<std::string>();
  read.currentBid = in["currentBid"].get<std::string>();
  read.highBidder = in["highBidder"].get<std::string>();
  read.note = in["note"].get<std::string>();
  read.secondsLeft = static_cast<std::int32_t>(secondsLeft);
  read.status = status;
  // A missing or non-boolean "fresh" reads as false.
  read.dataFresh = in.contains("fresh") && in["fresh"].is_boolean() && in["fresh"].get<bool>();
  bid = std::move(read);
  return true;
}

json EventJson(const BidEvent& event) {
  json out = {{"bidId", event.bidId},
              {"item", event.item},
              {"step", EventName(event.kind)},
              {"details", event.details},
              {"localTime", event.localTime}};
  // siteTime goes out only when the event has one; EventFromJson leaves it unset when it is
  // absent.
  if (event.siteTime) out["siteTime"] = *event.siteTime;
  return out;
}

bool EventFromJson(const json& in, BidEvent& event) {
  if (!in.is_object() || !in.contains("step") || !in["step"].is_string()) return false;
  const std::string name = in["step"].get<std::string>();
  BidEvent out;
  // An unknown step name is refused before any other field is looked at.
  if (!EventKindNamed(name, out.kind)) return false;
  // Every step names its bid, its item and its local time.
  if (!in.contains("bidId") || !in.contains("item") || !in.contains("localTime")) return false;
  // A present field must be an unsigned number that fits 32 bits; an absent one keeps its default.
  // bidId and item were required above, so here only their type and range are checked.
  const auto unsigned32 = [&](const char* field, std::uint32_t& value) {
    if (!in.contains(field)) return true;
    if (!in[field].is_number_unsigned() || in[field].get<std::uint64_t>() > UINT32_MAX) return false;
    value = in[field].get<std::uint32_t>();
    return true;
  };
  if (!unsigned32("bidId", out.bidId) || !unsigned32("item", out.item)) return false;
  if (in.contains("details")) {
    if (!in["details"].is_string()) return false;
    out.details = in["details"].get<std::string>();
  }
  if (in.contains("localTime")) {
    if (!in["localTime"].is_number_integer()) return false;
    out.localTime = in["localTime"].get<std::int64_t>();
  }
  if (in.contains("siteTime")) {
    if (!in["siteTime"].is_number_integer()) return false;
    out.siteTime = in["siteTime"].get<std::int64_t>();
  }
  event = std::move(out);
  return true;
}

json EngineHello(const std::string& version) {
  return {{"type", "hello"}, {"program", "quorrel-engine"}, {"protocol", kVersion}, {"version", version}};
}

json ClientHello(const std::string& client, std::optional<std::uint64_t> since, bool notifications) {
  json hello = {{"type", "hello"}, {"program", client}, {"protocol", kVersion}};
  if (since) hello["since"] = *since;
  if (notifications) hello["notifications"] = true;
  return hello;
}

std::optional<json> Parse(const std::string& line) {
  // With exceptions off, bad JSON gives a discarded value instead of throwing; arrays, strings and
  // numbers are refused as well, as only objects are messages.
  json value = json::parse(line, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

std::string HelloProblem(const json& hello, const char* peer) {
  if (hello.value("type", "") != "hello" || !hello.contains("protocol") || !hello["protocol"].is_number_integer()) {
    return std::string("The ") + peer + " did not say hello: it is not a Quorrel " + peer + ".";
  }
  const auto version = hello["protocol"].get<long long>();
  // Example: a peer that says protocol 2 to this version 1 gets the text naming both numbers
  // instead of an empty string.
  if (version == kVersion) return {};
  return std::string("The ") + peer + " speaks protocol version " + std::to_string(version) +
         ", this program version " + std::to_string(kVersion) +
         ": install the same Quorrel version on both sides.";
}

LineReader::Result LineReader::Next(std::string& line) {
  const std::size_t end = buffer_.find('\n');
  // Without a newline yet, more bytes are needed unless the buffer already exceeds the limit, so a
  // peer can't grow the buffer without end by never finishing a line; a line of exactly `limit`
  // bytes is still taken.
  if (end == std::string::npos) return buffer_.size() > limit_ ? Result::kTooLong : Result::kNeedMore;
  if (end > limit_) return Result::kTooLong;
  line.assign(buffer_, 0, end);
  // Drops the line and its newline, keeping any bytes of the next line for the following call.
  buffer_.erase(0, end + 1);
  return Result::kLine;
}

}  // namespace Protocol

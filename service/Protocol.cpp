#include "service/Protocol.h"

#include "bids/Bid.h"
#include "bids/BidColumns.h"
#include "bids/BidStatus.h"
#include "engine/BidEvent.h"

namespace Protocol {

using nlohmann::json;

std::string Line(const json& message) {
  // Site texts are bytes in the site's own encoding: whatever is not UTF-8
  // is replaced, so that one odd title cannot break a message.
  return message.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
}

json BidJson(const Bid& bid) {
  json cells = json::array();
  for (int column = 0; column < BidColumns::kCount; ++column) cells.push_back(BidColumns::CellText(bid, column));
  return {{"id", bid.Id()},
          {"item", bid.Item()},
          {"maxBid", bid.MaxBid()},
          {"margin", bid.Margin()},
          {"group", bid.group},
          {"title", bid.title},
          {"currentBid", bid.currentBid},
          {"highBidder", bid.highBidder},
          {"status", StatusText(bid.status)},
          {"secondsLeft", bid.secondsLeft},
          {"note", bid.note},
          {"cells", cells}};
}

json EventJson(const BidEvent& event) {
  json out = {{"bidId", event.bidId},
              {"item", event.item},
              {"step", EventName(event.kind)},
              {"details", event.details},
              {"localTime", event.localTime}};
  if (event.siteTime) out["siteTime"] = *event.siteTime;
  return out;
}

json EngineHello(const std::string& version) {
  return {{"type", "hello"}, {"program", "quorrel-engine"}, {"protocol", kVersion}, {"version", version}};
}

json ClientHello(const std::string& client, std::optional<std::uint64_t> since) {
  json hello = {{"type", "hello"}, {"program", client}, {"protocol", kVersion}};
  if (since) hello["since"] = *since;
  return hello;
}

std::optional<json> Parse(const std::string& line) {
  json value = json::parse(line, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

std::string HelloProblem(const json& hello, const char* peer) {
  if (hello.value("type", "") != "hello" || !hello.contains("protocol") || !hello["protocol"].is_number_integer()) {
    return std::string("The ") + peer + " did not say hello: it is not a Quorrel " + peer + ".";
  }
  const auto version = hello["protocol"].get<long long>();
  if (version == kVersion) return {};
  return std::string("The ") + peer + " speaks protocol version " + std::to_string(version) +
         ", this program version " + std::to_string(kVersion) +
         ": install the same Quorrel version on both sides.";
}

LineReader::Result LineReader::Next(std::string& line) {
  const std::size_t end = buffer_.find('\n');
  if (end == std::string::npos) return buffer_.size() > limit_ ? Result::kTooLong : Result::kNeedMore;
  if (end > limit_) return Result::kTooLong;
  line.assign(buffer_, 0, end);
  buffer_.erase(0, end + 1);
  return Result::kLine;
}

}  // namespace Protocol

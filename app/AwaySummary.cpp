/*
 * Turns a run of bid events into one notification. Counts picks the events worth telling. For
 * writes one line per counted event, in order, from BidNotice::For, or from the event's own
 * details for a missed end. The result is a warning when any line is an error or a miss, otherwise
 * info.
 */
#include "app/AwaySummary.h"

namespace {
constexpr const char* kMissed = "Missed";
}  // namespace

bool AwaySummary::Counts(const BidEvent& event) {
  using K = BidEvent::Kind;
  switch (event.kind) {
    case K::Placed:
    case K::Leading:
    case K::Refused:
    case K::OutbidAtOnce:
    case K::NotRecorded:
    case K::Failed:
    case K::Won:
    case K::Lost: return true;
    // rfind at position 0 is a prefix test: only ends whose details begin with "Missed" count.
    case K::Ended: return event.details.rfind(kMissed, 0) == 0;
    default: return false;
  }
}

std::optional<BidNotice> AwaySummary::For(const std::vector<BidEvent>& events,
                                          const std::function<std::string(std::uint32_t)>& nameOf) {
  std::string text;
  bool failed = false;
  for (const BidEvent& event : events) {
    if (!Counts(event)) continue;
    const std::string name = nameOf(event.item);
    std::string line;
    if (event.kind == BidEvent::Kind::Ended) {
      line = name + ": " + event.details + ".";  // "Missed: Quorrel was not running at the moment"
      failed = true;
    } else if (const auto notice = BidNotice::For(event, name)) {
      line = notice->text;
      failed = failed || notice->kind == BidNotice::Kind::Error;
    }
    // A counted event for which BidNotice has no text adds no line.
    if (line.empty()) continue;
    if (!text.empty()) text += "\n";
    text += line;
  }
  if (text.empty()) return std::nullopt;
  return BidNotice{kTitle, text, failed ? BidNotice::Kind::Warning : BidNotice::Kind::Info};
}

#include "notify/BidNotice.h"

#include "site/PlainCause.h"

#include <cctype>

namespace {

constexpr const char* kMissedAsleep = "Missed: the computer was asleep at the moment";

// "price US $12.00, high bidder rival" -> "US $12.00"
std::string Price(const std::string& details) {
  const std::string mark = "price ";
  const std::size_t at = details.find(mark);
  if (at == std::string::npos) return details;
  const std::size_t from = at + mark.size();
  const std::size_t to = details.find(", high bidder", from);
  return details.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

}  // namespace

std::string BidNotice::NameOf(const std::string& title, std::uint32_t item) {
  const std::string number = "item " + std::to_string(item);
  return title.empty() ? number : title + " (" + number + ")";
}

bool BidNotice::Withdraws(const BidEvent& event) {
  using K = BidEvent::Kind;
  return event.kind == K::WarningGone || event.kind == K::Ended || event.kind == K::Cancelled;
}

std::optional<BidNotice> BidNotice::For(const BidEvent& event, const std::string& name) {
  using K = BidEvent::Kind;
  switch (event.kind) {
    case K::Placed: {
      // "20.00, the commit arrived 1.8 s before the end"
      const std::size_t comma = event.details.find(", ");
      const std::string amount = event.details.substr(0, comma);
      std::string text = "Bid of " + amount + " placed on " + name;
      if (comma != std::string::npos) text += "; " + event.details.substr(comma + 2);
      return BidNotice{"Bid placed", text + ".", Kind::Info};
    }
    case K::Leading: {
      // As Placed, confirmed by the item page rather than the reply.
      const std::size_t comma = event.details.find(", ");
      std::string text = "Bid of " + event.details.substr(0, comma) + " placed on " + name;
      if (comma != std::string::npos) text += "; " + event.details.substr(comma + 2);
      return BidNotice{"Bid placed", text + "; the item page shows it leading.", Kind::Info};
    }
    case K::Refused:
      return BidNotice{"Bid refused", name + ": Refused by the site: " + event.details + ".", Kind::Error};
    case K::OutbidAtOnce:
      return BidNotice{"Outbid at once", name + ": Outbid at once (" + event.details.substr(0, event.details.find(", high bidder")) + ").",
                       Kind::Warning};
    case K::NotRecorded:
      return BidNotice{"Bid not placed", name + ": Not placed: the site did not record the bid (" + event.details + ").",
                       Kind::Error};
    case K::Won:
      return BidNotice{"Auction won", name + " is yours at " + Price(event.details) + ".", Kind::Info};
    case K::Lost:
      return BidNotice{"Auction lost", name + " ended with another high bidder, at " + Price(event.details) + ".",
                       Kind::Info};
    case K::Failed: {
      // The row's words first; the exchange's own text after them, where
      // they are not the same.
      const std::string plain = PlainCause(event.details);
      // The plain words may be the text itself, but for its first letter.
      const bool same = plain.size() == event.details.size() && !plain.empty() &&
                        std::tolower(static_cast<unsigned char>(plain[0])) ==
                            std::tolower(static_cast<unsigned char>(event.details[0])) &&
                        plain.compare(1, std::string::npos, event.details, 1, std::string::npos) == 0;
      return BidNotice{"Bid not placed", name + ": Not placed: " + plain + (same ? "" : ". " + event.details),
                       Kind::Error};
    }
    case K::Ended:
      // The one end without a placement that is news: the others were told
      // as they failed, or in an earlier run.
      if (event.details != kMissedAsleep) return std::nullopt;
      return BidNotice{"Bid missed", name + ": " + event.details + ".", Kind::Warning};
    case K::Warning:
    {
      // A reason may carry an error text that has its own full stop.
      const bool stopped = !event.details.empty() && event.details.back() == '.';
      return BidNotice{"Bid may fail", name + ": " + event.details + (stopped ? "" : ".") +
                                           " It still goes unless you change it.",
                       Kind::Warning};
    }
    default:
      return std::nullopt;
  }
}

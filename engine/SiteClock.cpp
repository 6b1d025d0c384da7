#include "engine/SiteClock.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::size_t kAtLeast = 4;       // exchanges kept however old
constexpr std::size_t kHandshakes = 16;

// Division that rounds toward minus infinity.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// An exchange the network alone accounts for: near the least round trip,
// with jitter of a third of it; a page slow to make lies beyond.
bool NetworkAlone(std::int64_t roundTrip, std::int64_t least) { return roundTrip <= least * 3 / 2 + 10'000; }

}  // namespace

void SiteClock::Remember(const ExchangeTiming& timing) {
  const std::int64_t roundTrip = timing.RoundTrip();
  // A connection's own round trip is the network's alone: the first
  // replies may all be pages slow to make, and a least round trip taken
  // from them alone would put the bounds' one-way time past the truth.
  const std::int64_t network =
      timing.newConnection && timing.connect > 0 ? std::min(roundTrip, timing.connect) : roundTrip;
  least_ = least_ == 0 ? network : std::min(least_, network);
  if (timing.newConnection) {
    handshakes_.push_back(timing.handshake);
    if (handshakes_.size() > kHandshakes) handshakes_.pop_front();
  }
  if (timing.firstByte >= newest_) {
    newest_ = timing.firstByte;
    lastKept_ = timing.keptAlive;
  }
}

// In the order the replies came, not the order they were handed in: a
// rehearsal's reply is handed in with its check's findings, many seconds
// later, and kept at the back it would never age out, holding the round
// trip at what the network was then.
void SiteClock::Keep(const Exchange& exchange) {
  auto at = exchanges_.end();
  while (at != exchanges_.begin() && std::prev(at)->at > exchange.at) --at;
  exchanges_.insert(at, exchange);
  while (exchanges_.size() > kAtLeast && exchanges_.front().at < newest_ - kRecent) exchanges_.pop_front();
}

void SiteClock::AddReply(SiteTime date, const ExchangeTiming& timing, bool mayRestart) {
  if (timing.sent == 0 || timing.firstByte < timing.sent) return;
  Remember(timing);

  // A faster exchange than any before shows the bounds taken so far
  // assumed too much of the network: give back what they assumed.
  const std::int64_t d = OneWay();
  if (known_ && d < oneWay_) {
    lo_ -= 3 * (oneWay_ - d);
    hi_ += 3 * (oneWay_ - d);
  }
  oneWay_ = d;

  const auto [earliest, latest] = Reached(timing);
  Keep({timing.firstByte, timing.RoundTrip(), latest - earliest});
  const std::int64_t lo = date * kSecond - latest;
  const std::int64_t hi = (date + 1) * kSecond + lag_ - earliest;

  if (!known_) {
    known_ = true;
    lo_ = lo;
    hi_ = hi;
    return;
  }
  const std::int64_t gap = std::max(lo - hi_, lo_ - hi);
  if (gap <= 0) {
    lo_ = std::max(lo, lo_);
    hi_ = std::min(hi, hi_);
    contradictions_ = 0;
    return;
  }
  if (gap > kDateLag) {
    Contradicted(lo, hi, mayRestart);
    return;
  }
  // A Date that lags its reply, this one's or an earlier one's: the
  // estimate widens past the reply by as much again, and this site's
  // stamps are allowed to lag as much from now on.
  const std::int64_t grow = std::max<std::int64_t>(0, gap - lag_);
  lag_ += grow;
  if (hi < lo_) {
    lo_ = hi - gap;
    hi_ += grow;
  } else {
    hi_ = lo + gap;
  }
  contradictions_ = 0;
}

void SiteClock::Contradicted(std::int64_t lo, std::int64_t hi, bool mayRestart) {
  if (contradictions_ > 0 && std::max(lo, runLo_) < std::min(hi, runHi_)) {
    runLo_ = std::max(lo, runLo_);
    runHi_ = std::min(hi, runHi_);
    ++contradictions_;
  } else {
    runLo_ = lo;
    runHi_ = hi;
    contradictions_ = 1;
  }
  if (contradictions_ < kConsistent || !mayRestart) return;
  ++resets_;
  lo_ = runLo_;
  hi_ = runHi_;
  contradictions_ = 0;
}

std::pair<std::int64_t, std::int64_t> SiteClock::Reached(const ExchangeTiming& timing) const {
  const std::int64_t d = OneWay();
  // On a new connection the request leaves only after the connection's own
  // round trip and the secure handshake: as measured where known.
  const std::int64_t setup = timing.ready > 0 ? timing.ready : 2 * d + timing.handshake;
  const std::int64_t earliest = timing.sent + d + (timing.newConnection ? setup : 0);
  return {earliest, std::max(earliest, timing.firstByte - d)};
}

std::int64_t SiteClock::Extra(const ExchangeTiming& timing) const {
  const std::int64_t roundTrip = RoundTrip();
  const std::int64_t network = timing.newConnection ? 2 * roundTrip + timing.handshake : roundTrip;
  return std::max<std::int64_t>(0, timing.firstByte - timing.sent - network);
}

// Probing further gains little once the estimate is as narrow as the
// time within which a typical probe's reply could have been stamped.
// Probes read the page the site makes fastest: exchanges that took long
// to make their page (reads of slow pages, setups) say nothing of what a
// probe gains, and many of them in the recent past would stop the
// probing with the estimate still wide.
std::int64_t SiteClock::ProbedWidth() const {
  const std::int64_t least = RoundTrip();
  std::vector<std::int64_t> sorted;
  sorted.reserve(exchanges_.size());
  for (const Exchange& e : exchanges_) {
    if (NetworkAlone(e.roundTrip, least)) sorted.push_back(e.spread);
  }
  if (sorted.empty()) return kProbedWidth;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  return std::max(kProbedWidth, sorted[sorted.size() / 2] + lag_ + 10'000);
}

std::int64_t SiteClock::LocalTimeOf(SiteTime siteTime) const {
  return siteTime * kSecond - (lo_ + (hi_ - lo_) / 2);
}

// The least of the recent past: time the site spent making a page only
// ever adds to an exchange, and a network that became slower shows once
// its faster exchanges have aged out.
std::int64_t SiteClock::RoundTrip() const {
  if (exchanges_.empty()) return 300'000;
  std::int64_t least = exchanges_.front().roundTrip;
  for (const Exchange& e : exchanges_) least = std::min(least, e.roundTrip);
  return least;
}

// The median of the exchanges the network alone accounts for: a page the
// site took long to make (a second and a half, say) says nothing of how
// soon a commit arrives, while jitter of a third of the least does.
std::int64_t SiteClock::TypicalRoundTrip() const {
  if (exchanges_.empty()) return 300'000;
  const std::int64_t least = RoundTrip();
  std::vector<std::int64_t> sorted;
  sorted.reserve(exchanges_.size());
  for (const Exchange& e : exchanges_) {
    if (NetworkAlone(e.roundTrip, least)) sorted.push_back(e.roundTrip);
  }
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  return sorted[sorted.size() / 2];
}

// Less than half the least round trip ever seen (a network that became
// slower has not made the site nearer): the fastest exchange is rarely the
// network's floor, and one whose halves were unequal had one half shorter
// than half of it. Four tenths keeps the bounds true under jitter of a
// quarter of each half, at the price of a slightly wider estimate.
std::int64_t SiteClock::OneWay() const { return least_ * 2 / 5; }

std::int64_t SiteClock::Handshake() const {
  if (handshakes_.empty()) return 0;
  std::vector<std::int64_t> sorted(handshakes_.begin(), handshakes_.end());
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  return sorted[sorted.size() / 2];
}

std::int64_t SiteClock::ArrivalDelay(bool keptConnection) const {
  const std::int64_t roundTrip = TypicalRoundTrip();
  return keptConnection ? roundTrip / 2 : roundTrip + Handshake() + roundTrip / 2;
}

std::optional<std::int64_t> SiteClock::ProbeSendTime(std::int64_t earliest, std::int64_t making) const {
  if (!known_ || Width() <= ProbedWidth()) return std::nullopt;
  // A page read is stamped once the site has the request (and, at some
  // sites, has made the page): the network's share of the round trip, not
  // the typical one, which has the making in it.
  const std::int64_t roundTrip = RoundTrip();
  const std::int64_t toStamp = (lastKept_ ? roundTrip / 2 : roundTrip * 3 / 2 + Handshake()) + making;
  const std::int64_t middle = lo_ + (hi_ - lo_) / 2;
  // The first local time after earliest + toStamp at which the site's clock,
  // by the middle of the estimate, turns a whole second.
  const std::int64_t stampFrom = earliest + toStamp;
  const std::int64_t boundary = (FloorDiv(stampFrom + middle, kSecond) + 1) * kSecond - middle;
  return boundary - toStamp;
}

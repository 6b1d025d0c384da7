#pragma once

#include "net/ExchangeTiming.h"
#include "net/SiteTime.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

// Where the site's clock stands against the local one, to a fraction of a
// second, and how long an exchange with the site takes.
//
// A reply stamped `Date: D` (whole seconds) was stamped while the site's
// clock read between D and D + 1, at some local time after the request
// could have reached the site and before the reply could have left it:
// for a request sent at s whose reply's first byte came at r, between
// s + d and r - d, where d is the least one-way time the site has shown.
// So each reply bounds the offset (site minus local time) to
// [D - (r - d), D + 1 - (s + d)]: a reply slowed anywhere (on either way,
// at the site, or by a late thread of ours) only widens its interval.
// The intersection of the replies' intervals narrows as their stamps fall
// at different fractions of a second, and its width is the estimate's
// honest uncertainty. A probe sent so that its stamp falls on a second
// boundary of the current estimate halves it.
//
// Times are on the local monotonic clock in microseconds. The engine's
// thread only.
class SiteClock {
 public:
  // Below this width the estimate is trusted for the commit's timing;
  // above it, the whole-second count of the scheduler decides.
  static constexpr std::int64_t kPreciseWidth = 500'000;
  // Probing stops once the interval is this narrow (or as narrow as the
  // round trip lets it be: ProbedWidth).
  static constexpr std::int64_t kProbedWidth = 30'000;
  // How far a Date may lag its reply (a front end's cached clock, a page
  // stamped before it was made) and still be taken in rather than dropped.
  static constexpr std::int64_t kDateLag = 100'000;
  // Replies in a row, agreeing with each other and not with the estimate,
  // that make it start again: the site's clock was set.
  static constexpr int kConsistent = 3;
  // The round trip is judged over this much of the recent past.
  static constexpr std::int64_t kRecent = 10'000'000;

  // `mayRestart` false holds the estimate whatever the reply says (the
  // last seconds before a moment); a contradiction is remembered and may
  // restart it later.
  void AddReply(SiteTime date, const ExchangeTiming& timing, bool mayRestart = true);

  bool Known() const { return known_; }
  bool Precise() const { return known_ && Width() < kPreciseWidth; }
  std::int64_t Width() const { return hi_ - lo_; }
  // The local time at which the site's clock shows `siteTime` (middle of
  // the estimate). Only meaningful when Known.
  std::int64_t LocalTimeOf(SiteTime siteTime) const;
  // The site's clock, in microseconds, when the local one reads `local`:
  // the middle of the estimate, and its earliest and latest. Only
  // meaningful when Known.
  std::int64_t SiteMicrosAt(std::int64_t local) const { return local + lo_ + (hi_ - lo_) / 2; }
  std::int64_t EarliestSiteMicrosAt(std::int64_t local) const { return local + lo_; }
  std::int64_t LatestSiteMicrosAt(std::int64_t local) const { return local + hi_; }

  // The least round trip of the recent past (a guess before any): the
  // network's share of an exchange, as it is now.
  std::int64_t RoundTrip() const;
  // The median round trip of the recent past, pages slow to make left
  // out: what the commit is aimed by.
  std::int64_t TypicalRoundTrip() const;
  // The least time a request or a reply has taken one way, as the bounds
  // use it.
  std::int64_t OneWay() const;
  // From sending a request until the site typically has it.
  std::int64_t ArrivalDelay(bool keptConnection) const;
  // Whether the last reply left its connection open for the next request.
  bool LastKept() const { return lastKept_; }

  // When a probe must leave, no earlier than `earliest`, so that the site
  // stamps it on a second boundary of the estimate, for a page the site
  // takes `making` to make, on the connection it will go on (a kept one
  // when the last reply kept it); none when the estimate is narrow enough
  // or not known yet.
  std::optional<std::int64_t> ProbeSendTime(std::int64_t earliest, std::int64_t making = 0) const;
  // The earliest and the latest local time at which the exchange's request
  // can have been at the site: the reply's stamp falls between them.
  std::pair<std::int64_t, std::int64_t> Reached(const ExchangeTiming& timing) const;
  // How much longer than the network accounts for the exchange took: the
  // site's time to make the page (or a late thread of ours).
  std::int64_t Extra(const ExchangeTiming& timing) const;

  int Resets() const { return resets_; }
  // How far this site's Dates have been seen to lag their replies.
  std::int64_t Lag() const { return lag_; }
  std::int64_t ProbedWidth() const;

 private:
  struct Exchange {
    std::int64_t at;  // local time its reply came
    std::int64_t roundTrip;
    std::int64_t spread;  // how long its stamp could have been made in
  };

  void Remember(const ExchangeTiming& timing);
  void Keep(const Exchange& exchange);
  std::int64_t Handshake() const;
  // A reply that disagrees with the estimate by more than a lagging Date
  // explains: dropped, unless it is the latest of a consistent run.
  void Contradicted(std::int64_t lo, std::int64_t hi, bool mayRestart);

  bool known_ = false;
  std::int64_t lo_ = 0, hi_ = 0;  // offset bounds: site microseconds minus local
  std::int64_t oneWay_ = 0;       // as the bounds so far were taken
  std::int64_t least_ = 0;        // round trip, ever
  std::int64_t lag_ = 0;
  std::int64_t newest_ = 0;  // when the latest reply came
  std::deque<Exchange> exchanges_;
  std::deque<std::int64_t> handshakes_;
  bool lastKept_ = false;
  // The run of contradicting replies: how many, and their intersection.
  int contradictions_ = 0;
  std::int64_t runLo_ = 0, runHi_ = 0;
  int resets_ = 0;
};

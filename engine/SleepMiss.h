#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A bid whose moment a sleep beginning now would miss, as the engine told
// it when logind said the computer was about to sleep. Plain data.
struct SleepMiss {
  std::uint32_t bidId = 0;
  std::uint32_t item = 0;
  std::string title;  // as the page gave it; may be empty
  std::int64_t wallMoment = 0;  // the moment on the wall clock, microseconds since 1970 (UTC)

  // The moment as the computer's clock shows it: "21:14".
  static std::string ClockTime(std::int64_t wallMicros);
  // The one notification's text for them all: "Sleeping now misses the bid
  // on Pocket watch at 21:14", then " and 2 more" where there are others
  // (the first to go is named). Empty for none.
  static std::string NoticeText(const std::vector<SleepMiss>& missed);
};

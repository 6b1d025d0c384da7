/*
 * Formats the sleep notice: ClockTime turns wall-clock microseconds into local hours and minutes,
 * and NoticeText names the missed bid whose moment comes first, then counts the others.
 */
#include "engine/SleepMiss.h"

#include <algorithm>
#include <ctime>

std::string SleepMiss::ClockTime(std::int64_t wallMicros) {
  const std::time_t when = static_cast<std::time_t>(wallMicros / 1'000'000);
  std::tm local{};
  // If localtime_r fails, "?" is returned instead of text read from an unset time.
  if (localtime_r(&when, &local) == nullptr) return "?";
  char text[16];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

std::string SleepMiss::NoticeText(const std::vector<SleepMiss>& missed) {
  if (missed.empty()) return {};
  const SleepMiss& first = *std::min_element(missed.begin(), missed.end(), [](const SleepMiss& a, const SleepMiss& b) {
    return a.wallMoment < b.wallMoment;
  });
  // A bid with no title is named by its item number.
  const std::string name = first.title.empty() ? "item " + std::to_string(first.item) : first.title;
  std::string text = "Sleeping now misses the bid on " + name + " at " + ClockTime(first.wallMoment);
  if (missed.size() > 1) text += " and " + std::to_string(missed.size() - 1) + " more";
  return text;
}

#pragma once

#include <cstdint>

// The local clock: monotonic, and counting on while the computer sleeps, so
// that neither a step of the system clock nor a suspend moves a bid. Only
// intervals of it mean anything (time since a page arrived). A seam, so
// that tests move time without sleeping.
class LocalClock {
 public:
  virtual ~LocalClock() = default;
  virtual std::int64_t NowMicros() const = 0;
  // Whole seconds, rounded down.
  std::int64_t Now() const;
  // How long the computer has been suspended in all: it grows only while
  // asleep, so a step in it tells that a sleep came in between.
  virtual std::int64_t SuspendedMicros() const { return 0; }
};

// CLOCK_BOOTTIME; suspended: CLOCK_BOOTTIME less CLOCK_MONOTONIC.
class SystemClock : public LocalClock {
 public:
  std::int64_t NowMicros() const override;
  std::int64_t SuspendedMicros() const override;
};

// SystemClock's reading, for code that has no clock handed to it.
std::int64_t MonotonicMicros();

constexpr std::int64_t kMicrosPerSecond = 1'000'000;

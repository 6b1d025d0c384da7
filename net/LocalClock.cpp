// Linux: CLOCK_BOOTTIME keeps counting through a suspend, unlike
// CLOCK_MONOTONIC, and ignores steps of the wall clock, unlike time().
#include "net/LocalClock.h"

#include <time.h>

std::int64_t LocalClock::Now() const {
  const std::int64_t micros = NowMicros();
  return micros >= 0 ? micros / kMicrosPerSecond : -((-micros + kMicrosPerSecond - 1) / kMicrosPerSecond);
}

std::int64_t SystemClock::NowMicros() const { return MonotonicMicros(); }

namespace {
std::int64_t AwakeMicros() {
  timespec awake{};
  clock_gettime(CLOCK_MONOTONIC, &awake);
  return static_cast<std::int64_t>(awake.tv_sec) * kMicrosPerSecond + awake.tv_nsec / 1000;
}
}  // namespace

// Read between two readings of the monotonic clock that lie close
// together: a thread held up in between would be mistaken for a suspend
// (or, the next time, make one up by the difference).
std::int64_t SystemClock::SuspendedMicros() const {
  std::int64_t suspended = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::int64_t before = AwakeMicros();
    const std::int64_t since = MonotonicMicros();
    const std::int64_t after = AwakeMicros();
    suspended = since - after;
    if (after - before < 1000) break;
  }
  return suspended;
}

std::int64_t MonotonicMicros() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kMicrosPerSecond + now.tv_nsec / 1000;
}

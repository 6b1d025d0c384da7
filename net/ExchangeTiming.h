#pragma once

#include <cstdint>

// When one exchange happened, on the monotonic local clock (microseconds):
// what the site-clock estimate and the commit timing are built on.
struct ExchangeTiming {
  std::int64_t sent = 0;       // just before the request left
  std::int64_t firstByte = 0;  // the last reply's status line arrived
  bool newConnection = false;  // a connection was opened for it
  std::int64_t handshake = 0;  // of that, the secure handshake's part
  bool keptAlive = false;      // the connection stays open for the next one
  // On a new connection, from `sent` until the connection (and its secure
  // handshake) was made, never later than the request left; and the
  // connection's own round trip: the network to whatever answered it, with
  // no page in it, so it only ever lowers the one-way time the clock allows.
  std::int64_t ready = 0;
  std::int64_t connect = 0;

  // The round trip this exchange shows: a new connection costs one more
  // round trip before the request goes.
  // (The site's time to make the page is in it too.)
  std::int64_t RoundTrip() const;
};

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

class HttpClient;
struct SiteRequest;

// Page reads in the background, several at a time: the read of the bid
// nearest its moment goes first, at most kPerHost to one host at once. A
// finished read is handed to `done` on the reading thread, stamped with its
// arrival, an item page's patterns already searched there. A failed one is handed over too, not succeeded and with its
// error text, for the receiver to show; one given up at the pool's end is
// dropped.
//
// A host that answers 429, or 503 with a Retry-After, is read no more until
// the time it asks for has passed (spread at random over as long again,
// so that many readers do not all come back at once; without a time,
// doubling from a second, at random below it); the read then goes again.
// Placements never wait here.
//
// Any thread.
class ReadPool {
 public:
  static constexpr int kPerHost = 4;
  static constexpr int kThreads = 8;

  using Done = std::function<void(std::unique_ptr<SiteRequest>)>;
  ReadPool(HttpClient& client, Done done);
  ~ReadPool();  // reads still queued are dropped, reads in flight abandoned
  ReadPool(const ReadPool&) = delete;
  ReadPool& operator=(const ReadPool&) = delete;

  // Lower `urgency` goes first; equal ones in the order they came.
  void Queue(std::unique_ptr<SiteRequest> request, std::int64_t urgency);
  std::size_t Waiting() const;
  // Reads in flight give up and no more start; the destructor still joins.
  void Abandon();

 private:
  using Clock = std::chrono::steady_clock;
  using Queued = std::map<std::pair<std::int64_t, std::uint64_t>, std::unique_ptr<SiteRequest>>;
  struct Backoff {
    Clock::time_point until;
    int times = 0;  // refusals in a row
  };

  void Run(std::stop_token stop);
  // The most urgent read whose host has room and is not backing off.
  Queued::iterator Next(Clock::time_point now);
  // A refusal: how long its host is left alone.
  Clock::duration BackOff(std::int64_t retryAfter, int times);

  HttpClient& client_;
  Done done_;
  mutable std::mutex lock_;
  std::condition_variable_any wakeUp_;
  // (urgency, arrival order) -> read
  Queued waiting_;
  std::map<std::string, int> inFlight_;  // by host
  std::map<std::string, Backoff> backoff_;  // by host
  std::mt19937_64 random_{std::random_device{}()};
  std::uint64_t order_ = 0;
  std::atomic<bool> abandon_{false};
  std::vector<std::jthread> threads_;
};

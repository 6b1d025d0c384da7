/*
 * Runs a fixed set of threads that take the most urgent queued read whose host has a free slot and
 * is not backing off. A refused read has its page and success flag cleared and goes back into the
 * queue. Every other read goes to `done_`, except a failed one with no error text or one that
 * failed after Abandon. One mutex guards the queue, the per-host counts and the backoffs.
 */
#include "engine/ReadPool.h"

#include "net/HttpClient.h"
#include "net/SiteRequest.h"
#include "site/ItemPageReader.h"

#include <algorithm>
#include <optional>

ReadPool::ReadPool(HttpClient& client, Done done) : client_(client), done_(std::move(done)) {
  for (int i = 0; i < kThreads; ++i) {
    threads_.emplace_back([this](std::stop_token stop) { Run(stop); });
  }
}

ReadPool::~ReadPool() {
  Abandon();
  // Clearing the jthreads joins them; Abandon has already asked each to stop.
  threads_.clear();  // joins
}

void ReadPool::Abandon() {
  abandon_ = true;
  for (auto& thread : threads_) thread.request_stop();
  wakeUp_.notify_all();
}

void ReadPool::Queue(std::unique_ptr<SiteRequest> request, std::int64_t urgency) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The arrival counter makes each key unique and keeps equal urgencies in arrival order.
    waiting_.emplace(std::make_pair(urgency, order_++), std::move(request));
  }
  wakeUp_.notify_one();
}

std::size_t ReadPool::Waiting() const {
  std::lock_guard<std::mutex> guard(lock_);
  return waiting_.size();
}

namespace {
// Retry-After is honoured up to this; doubling stops here.
constexpr std::int64_t kLongestWait = 600;  // seconds
}  // namespace

ReadPool::Queued::iterator ReadPool::Next(Clock::time_point now) {
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    const std::string& host = it->second->host;
    // `operator[]` adds a zero count for a host seen for the first time.
    if (inFlight_[host] >= kPerHost) continue;
    const auto backoff = backoff_.find(host);
    if (backoff != backoff_.end() && backoff->second.until > now) continue;
    return it;
  }
  return waiting_.end();
}

// With Retry-After 30, the wait is 30 to 60 s. Without it, the first refusal waits up to 2 s, the
// third up to 8 s, and the tenth or later up to 600 s.
ReadPool::Clock::duration ReadPool::BackOff(std::int64_t retryAfter, int times) {
  using std::chrono::milliseconds;
  std::int64_t ms = 0;
  if (retryAfter > 0) {
    const std::int64_t asked = std::min(retryAfter, kLongestWait) * 1000;
    ms = asked + std::uniform_int_distribution<std::int64_t>(0, asked)(random_);
  } else {
    const std::int64_t ceiling = std::min<std::int64_t>(kLongestWait, std::int64_t{1} << std::min(times, 10)) * 1000;
    ms = std::uniform_int_distribution<std::int64_t>(0, ceiling)(random_);
  }
  return milliseconds(ms);
}

void ReadPool::Run(std::stop_token stop) {
  while (true) {
    std::unique_ptr<SiteRequest> request;
    std::int64_t urgency = 0;
    {
      std::unique_lock<std::mutex> guard(lock_);
      auto it = waiting_.end();
      while ((it = Next(Clock::now())) == waiting_.end()) {
        // Until a read may go: one queued, a read done, or a host's wait over.
        std::optional<Clock::time_point> wake;
        // Wakes at the earliest backoff still running, so a host whose wait ends is tried without
        // another notify.
        for (const auto& [host, backoff] : backoff_) {
          if (backoff.until > Clock::now() && (!wake || backoff.until < *wake)) wake = backoff.until;
        }
        const auto ready = [&] { return Next(Clock::now()) != waiting_.end(); };
        if (wake) {
          wakeUp_.wait_until(guard, stop, *wake, ready);
        } else {
          wakeUp_.wait(guard, stop, ready);
        }
        // Reads still queued are left behind and dropped with the pool.
        if (stop.stop_requested()) return;
      }
      urgency = it->first.first;
      request = std::move(it->second);
      waiting_.erase(it);
      ++inFlight_[request->host];
    }
    ExchangeOptions options;
    options.waitForBox = false;
    options.abandon = &abandon_;
    options.error = &request->error;
    long status = 0;
    std::int64_t retryAfter = 0;
    options.status = &status;
    options.retryAfter = &retryAfter;
    const std::string host = request->host;
    client_.Fetch(*request, options);
    ItemPageReader::SearchItemPage(*request);  // here, not on the thread that takes the result
    // Only a completed exchange carries a status; a transport failure is not a refusal and leaves
    // the host's backoff as it was.
    const bool refused = request->succeeded && (status == 429 || (status == 503 && retryAfter > 0));
    {
      std::lock_guard<std::mutex> guard(lock_);
      --inFlight_[host];
      if (refused) {
        Backoff& backoff = backoff_[host];
        backoff.until = Clock::now() + BackOff(retryAfter, ++backoff.times);
        request->succeeded = false;
        // Cleared so the retry starts fresh rather than handing on the refusal's page.
        request->page.clear();
        waiting_.emplace(std::make_pair(urgency, order_++), std::move(request));
      } else if (request->succeeded) {
        // A success resets the refusal count, so the next refusal starts small again.
        backoff_.erase(host);
      }
    }
    wakeUp_.notify_all();  // a read of this host may go now
    // A requeued read has been moved back into the queue.
    if (!request) continue;
    if (request->succeeded || (!abandon_ && !request->error.empty())) done_(std::move(request));
  }
}

#pragma once

#include "bids/Bid.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Writes bids.xml on a thread of its own, so that a slow or full disk never
// holds the engine's thread and with it a bid's moment. Lists handed over
// while a write is under way are coalesced: only the newest is written next.
// A failed write is not retried on its own (a full disk would be hammered):
// the next list, or Flush, tries again, and until then the failed list is
// kept, never dropped.
//
// Thread contract: Save, Flush and Stop may be called from any thread;
// `told` runs on the saver's thread after every write and must not wait
// for the caller of Flush.
class BidFileSaver {
 public:
  struct Result {
    bool saved = true;
    std::string cause;  // why not, as the system put it
    std::uint64_t generation = 0;  // of the list written
  };
  using Told = std::function<void(const Result&)>;

  BidFileSaver(std::string path, Told told);
  ~BidFileSaver();  // Stop
  BidFileSaver(const BidFileSaver&) = delete;
  BidFileSaver& operator=(const BidFileSaver&) = delete;

  // The whole list in row order, and the default margin; `generation`
  // comes back in the result of its write. Returns at once.
  void Save(std::vector<Bid> rows, std::int32_t defaultMargin, std::uint64_t generation);
  // Writes whatever is not on disk yet (a failed list too) and waits for
  // it; the last write's result.
  Result Flush();
  // Flush, then the thread ends; later lists are not written.
  Result Stop();

 private:
  struct Pending {
    std::vector<Bid> rows;
    std::int32_t defaultMargin = 20;
    std::uint64_t generation = 0;
  };
  void Run();
  Result Write(const Pending& list) const;

  const std::string path_;
  const Told told_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::optional<Pending> next_;    // newest list not yet taken by the thread
  std::optional<Pending> failed_;  // the newest list whose write failed
  bool writing_ = false;
  bool stopping_ = false;
  Result last_;
  std::thread thread_;  // last: it uses everything above
};

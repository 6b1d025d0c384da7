/*
 * Keeps one background thread that writes the newest bid list handed over. Save replaces the
 * pending list under the lock and wakes the thread. Run takes that list, writes it with the lock
 * released, records the result in last_, and keeps a failed list in failed_ unless a newer list
 * has arrived. Flush queues a kept failed list again and waits until nothing is pending or being
 * written. Stop flushes, then sets stopping_ and joins the thread.
 */
#include "engine/BidFileSaver.h"

#include "bids/BidList.h"
#include "store/BidFile.h"

#include <cerrno>
#include <system_error>

BidFileSaver::BidFileSaver(std::string path, Told told)
    : path_(std::move(path)), told_(std::move(told)), thread_([this] { Run(); }) {}

BidFileSaver::~BidFileSaver() { Stop(); }

void BidFileSaver::Save(std::vector<Bid> rows, std::int32_t defaultMargin, std::uint64_t generation) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) return;
    next_ = Pending{std::move(rows), defaultMargin, generation};
    failed_.reset();  // the newer list holds every change the failed one had
  }
  changed_.notify_all();
}

BidFileSaver::Result BidFileSaver::Flush() {
  std::unique_lock<std::mutex> guard(lock_);
  if (stopping_) return last_;
  if (!next_ && failed_) {
    next_ = std::move(failed_);
    failed_.reset();
    changed_.notify_all();
  }
  changed_.wait(guard, [this] { return !next_ && !writing_; });
  return last_;
}

BidFileSaver::Result BidFileSaver::Stop() {
  const Result result = Flush();
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  // A thread cannot join itself, so the join is skipped when Stop runs on the saver's own thread.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  return result;
}

void BidFileSaver::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  while (true) {
    changed_.wait(guard, [this] { return next_ || stopping_; });
    if (!next_) return;
    Pending list = std::move(*next_);
    next_.reset();
    writing_ = true;
    guard.unlock();
    const Result result = Write(list);
    if (told_) told_(result);
    guard.lock();
    writing_ = false;
    last_ = result;
    if (!result.saved && !next_) failed_ = std::move(list);
    changed_.notify_all();
  }
}

BidFileSaver::Result BidFileSaver::Write(const Pending& pending) const {
  BidList list;
  list.defaultMargin = pending.defaultMargin;
  for (const Bid& bid : pending.rows) list.AddBid(bid);
  // errno is cleared first, so a failure that sets no code gets the fixed text rather than a stale
  // one.
  errno = 0;
  if (SaveBidFile(path_, list)) return {true, {}, pending.generation};
  const int error = errno;
  return {false, error != 0 ? std::generic_category().message(error) : "the file could not be written",
          pending.generation};
}

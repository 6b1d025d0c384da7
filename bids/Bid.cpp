/*
 * Holds the validating setters for the user's three fields, each of which keeps the old value and
 * returns false when it refuses one, and the reset of everything a page read filled in.
 */
#include "bids/Bid.h"

#include <atomic>
#include <cmath>

namespace {
// The counter is atomic, so bids built on different threads never share an id.
std::atomic<std::uint32_t> bidCounter{0};
}  // namespace

Bid::Bid() : id_(++bidCounter) {}

bool Bid::SetItem(std::uint32_t item) {
  if (item == 0) return false;
  item_ = item;
  return true;
}

bool Bid::SetMaxBid(float maxBid) {
  // "inf" and "nan" read as numbers, and would go to the site as such.
  if (!(maxBid >= 0) || !std::isfinite(maxBid)) return false;
  maxBid_ = maxBid;
  return true;
}

bool Bid::SetMargin(std::int32_t margin) {
  if (margin < 1) return false;
  margin_ = margin;
  return true;
}

void Bid::ForgetSiteData() {
  title.clear();
  highBidder.clear();
  currentBid.clear();
  endTime = 0;
  bidKey.clear();
  note.clear();
  status = BidStatus::Unknown;
  readTime.reset();
  secondsLeftAtRead = 0;
  secondsLeft = 0;
  refreshWanted = false;
  dataFresh = false;
  requestTime.reset();
  rereadAt.reset();
}

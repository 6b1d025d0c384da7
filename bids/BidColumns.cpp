/*
 * Gives each bid the text and image of every column of the bid list, and orders bids by any
 * column. A fixed table of ten columns holds each header, pixel width and alignment, and At reads
 * it. CellText and TimeLeftText build cell strings, while RowIcon and CellIcon pick image numbers.
 * GoesBefore turns the file's three comparers, which each yield -1, 0 or 1, into a before-or-not
 * answer for sorting.
 */
#include "bids/BidColumns.h"

#include "bids/Bid.h"
#include "store/TextNumbers.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace BidColumns {

namespace {

// Widths wider than the classic layout's (18, 75, 70 and 45 among them) so
// that the icon, ten digits, a price, "Cancelled" and the header "Margin"
// fit in this desktop's default font.
constexpr std::array<Column, kCount> kColumns = {{{"", 26, false},
                                                  {"Item #", 92, false},
                                                  {"Item name", 250, false},
                                                  {"Cur bid", 82, false},
                                                  {"Max bid", 60, false},
                                                  {"Status", 84, false},
                                                  {"Time left", 80, true},
                                                  {"Margin", 60, false},
                                                  {"Note", 200, false},
                                                  {"Group", 80, false}}};

// A-Z folded to a-z only: the same order on every locale.
int CompareFolded(std::string_view a, std::string_view b) {
  // Only ASCII capitals are lowered. Every other byte compares by its unsigned value, so "a" and
  // "A" tie, and a byte above 127 sorts after every ASCII letter.
  const auto fold = [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a')
                                  : static_cast<unsigned char>(c);
  };
  // Walks the common prefix only; the first differing folded byte decides.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]) ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter goes first, so "Ab" goes before "abc"; the
  // same length with no difference gives 0.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <typename T>
int Compare(T a, T b) {
  // Uses only operator<, in both directions, so a tie gives 0 without needing operator==.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Prices without an amount go first; equal amounts fall back to the text,
// which keeps currencies apart.
int CompareMoney(const std::string& a, const std::string& b) {
  const std::optional<double> x = PriceAmount(a), y = PriceAmount(b);
  // Exactly one side has an amount: the side without one goes first, so an `a` with an amount
  // against a `b` without gives 1.
  if (x.has_value() != y.has_value()) return x ? 1 : -1;
  // With both amounts known and different, the amount alone decides, so a lower price sorts first
  // even where its text would sort later.
  if (x && *x != *y) return *x < *y ? -1 : 1;
  // Reached when neither has an amount or both amounts are equal; the folded text then decides, so
  // different texts never tie.
  return CompareFolded(a, b);
}

}  // namespace

// std::array::at throws std::out_of_range for a column outside 0 to 9, a negative one included,
// since the cast makes it a huge index.
const Column& At(int column) { return kColumns.at(static_cast<std::size_t>(column)); }

std::string TimeLeftText(const Bid& bid) {
  // Only Watching and BidPlaced bids have a time left; every other status gives an empty cell.
  if (bid.status != BidStatus::Watching && bid.status != BidStatus::BidPlaced) return {};
  const long long s = bid.secondsLeft;
  // Zero or negative seconds show "Ended", even while the status is still a running one.
  if (s < 1) return "Ended";
  char text[48];
  // Example: 93784 s gives 1 day, (93784/3600)%24 = 2 hours, 1563%60 = 3 minutes and 4 seconds, so
  // the text is "1d 02:03:04".
  const long long days = s / 86400, hours = (s / 3600) % 24, minutes = (s / 60) % 60, seconds = s % 60;
  if (days >= 1) {
    // The precision .2 pads each part to two digits with leading zeros; the day count is left
    // unpadded.
    std::snprintf(text, sizeof text, "%lldd %.2lld:%.2lld:%.2lld", days, hours, minutes, seconds);
  } else {
    // Under a day the day part is dropped, so 45 s gives "00:00:45".
    std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld", hours, minutes, seconds);
  }
  return text;
}

std::string CellText(const Bid& bid, int column) {
  switch (column) {
    case 1: return std::to_string(bid.Item());
    case 2: return bid.title;
    case 3: return bid.currentBid;
    // The maximum bid shows as FormatTwoDecimals renders it, not as it was typed.
    case 4: return FormatTwoDecimals(bid.MaxBid());
    case 5: return StatusText(bid.status);
    case 6: return TimeLeftText(bid);
    // The margin is a count of seconds with "s" appended, so 3 shows as "3s".
    case 7: return std::to_string(bid.Margin()) + "s";
    case kNote: return bid.note;
    case kGroup: return bid.group;
    // Column 0, the icon column, and any number outside 1 to 9 get empty text.
    default: return {};
  }
}

int RowIcon(const Bid& bid) {
  // A bid whose data is not fresh shows image 6, whatever its status.
  if (!bid.dataFresh) return 6;
  switch (bid.status) {
    case BidStatus::Invalid: return 1;
    case BidStatus::Won: return 2;
    case BidStatus::Ended: return 3;
    case BidStatus::Watching: return 4;
    case BidStatus::BidPlaced:
    // Placed bids and those awaiting the result share image 5.
    case BidStatus::AwaitingResult: return 5;
    case BidStatus::Cancelled: return 8;
    case BidStatus::Unknown: break;
  }
  // Unknown leaves the switch and gets 0.
  return 0;
}

int CellIcon(const Bid& bid, int column) {
  // Only a non-empty Note cell has an image; every other cell gives -1.
  if (column != kNote || bid.note.empty()) return -1;
  // An outcome shows its row image; a warning or a failure the warning.
  const auto starts = [&bid](const char* text) { return bid.note.rfind(text, 0) == 0; };
  // "Won" must match the whole note, while the lost and cancelled notes only need their prefix
  // followed by anything.
  if (bid.note == "Won") return 2;
  if (starts("Lost: ")) return 3;
  if (starts("Cancelled: ")) return 8;
  // Any other non-empty note gets image 1.
  return 1;
}

bool GoesBefore(const Bid& a, const Bid& b, int column, bool descending) {
  int order = 0;
  switch (column) {
    case 0:
    case 5:
      // The icon column and Status both order by the numeric value of the status enum, not by its
      // text.
      order = Compare(static_cast<std::int32_t>(a.status), static_cast<std::int32_t>(b.status));
      break;
    case 1: order = Compare(a.Item(), b.Item()); break;
    case 2: order = CompareFolded(a.title, b.title); break;
    case 3: order = CompareMoney(a.currentBid, b.currentBid); break;
    case 4: order = Compare(a.MaxBid(), b.MaxBid()); break;
    // Time left sorts by raw seconds, so, ascending, a bid showing "Ended" (under 1 s) comes
    // before a running one.
    case 6: order = Compare(a.secondsLeft, b.secondsLeft); break;
    case 7: order = Compare(a.Margin(), b.Margin()); break;
    case kNote: order = CompareFolded(a.note, b.note); break;
    case kGroup: order = CompareFolded(a.group, b.group); break;
    // A column outside 0 to 9 gives false for every pair, so no bid goes before another.
    default: return false;
  }
  // Equal keys give false both ways in either direction, which keeps the strict weak ordering a
  // sort comparator needs.
  return descending ? order > 0 : order < 0;
}

}  // namespace BidColumns

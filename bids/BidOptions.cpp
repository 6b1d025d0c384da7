/*
 * Parses and checks what is typed for a bid: the item number, maximum bid and margin, then a group
 * name and a number of group wins. Check hands each parsed value to the bid in turn and stops at
 * the first one the bid refuses, so the bid already holds the values that passed. The readers
 * signal bad text with -1 or 0 rather than failing.
 */
#include "bids/BidOptions.h"

#include "bids/Bid.h"
#include "store/TextNumbers.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace BidOptions {

namespace {
std::size_t SkipBlanks(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}
}  // namespace

float ReadMaxBid(const std::string& text) {
  std::size_t i = SkipBlanks(text);
  // A leading '+' is stepped over because from_chars rejects it, but not when a '-' follows, so
  // "+-5" still fails.
  if (i < text.size() && text[i] == '+' && i + 1 < text.size() && text[i + 1] != '-') ++i;
  float value = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data() + i, end, value);
  // A parse error, nothing read (empty or all-blank text) or anything after the number, a trailing
  // blank included, gives -1.
  if (result.ec != std::errc() || result.ptr == text.data() + i || result.ptr != end) return -1.0f;
  return value;
}

int ReadMargin(const std::string& text) {
  std::size_t i = SkipBlanks(text);
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  // Empty text or a lone minus sign gives 0.
  if (i == text.size()) return 0;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    // The sum is kept in a long long and tested after each digit, so it cannot overflow before the
    // test; "2147483648" returns 0.
    if (value > std::numeric_limits<int>::max()) return 0;
  }
  return static_cast<int>(negative ? -value : value);
}

const char* Check(const std::string& item, const std::string& maxBid, const std::string& margin,
                  Bid& bid) {
  // The item text is cut to 255 characters before it is read.
  if (!bid.SetItem(ReadUnsigned32(item.substr(0, 255)))) return kIllegalItem;
  if (!bid.SetMaxBid(ReadMaxBid(maxBid))) {
    std::string pointed = maxBid;
    for (char& c : pointed) c = c == ',' ? '.' : c;
    // Tells a decimal comma apart: "12,50" reads as 12.50 once its commas become points, so it
    // gets the comma message, while "-1,5" reads as negative and gets the plain one.
    return maxBid.find(',') != std::string::npos && ReadMaxBid(pointed) >= 0 ? kMaxBidComma : kIllegalMaxBid;
  }
  if (!bid.SetMargin(ReadMargin(margin))) return kIllegalMargin;
  return nullptr;
}

std::string GroupName(const std::string& typed) {
  std::string name;
  // The cast keeps bytes above 127, and only bytes below 32 and 127 itself become blanks. So a
  // tab, then "Team A", then a line break becomes " Team A " and, after trimming, "Team A".
  for (const char c : typed) name += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

int ReadGroupWins(const std::string& text) {
  // One or two characters only, so "007" fails though its value is 7, while "07" gives 7.
  if (text.empty() || text.size() > 2) return 0;
  int wins = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    wins = wins * 10 + (c - '0');
  }
  // Zero, as in "0" or "00", is refused just like bad text.
  return wins >= 1 && wins <= kMostGroupWins ? wins : 0;
}

}  // namespace BidOptions

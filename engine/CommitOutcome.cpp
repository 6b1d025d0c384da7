#include "engine/CommitOutcome.h"

#include "bids/Bid.h"
#include "engine/PreMomentCheck.h"
#include "site/Account.h"
#include "site/PatternSearch.h"

namespace CommitOutcome {

namespace {

// The site's words go into the row, the history, bids.xml, a notification
// and a terminal (quorrel-cli): one line of visible text, as long as a row
// can show. The bytes stay as they came otherwise: their encoding is the
// site's, and a cut never splits a UTF-8 character.
std::string OneLineReason(const std::string& raw) {
  constexpr std::size_t kLongest = 200;
  std::string text;
  bool blank = false;
  for (const char c : raw) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
      blank = !text.empty();
      continue;
    }
    if (blank) text += ' ';
    blank = false;
    text += c;
  }
  if (text.size() > kLongest) {
    std::size_t cut = kLongest;
    while (cut > kLongest - 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += "...";
  }
  return text;
}

}  // namespace

Reply JudgeReply(const ServerProfile::BidCommit& commit, const std::string& page, std::string& reason,
                 UserInterface& ui) {
  reason.clear();
  std::string ignored;
  // Refusal first: a refusal page may well repeat the words of the form.
  if (!commit.refusedexp.empty() &&
      SearchPattern(commit.refusedexp, page, reason, ui, "Malformed regular expression parsing bid refusal\n") ==
          PatternResult::Match) {
    reason = OneLineReason(reason);
    if (reason.empty()) reason = "no reason given";
    return Reply::Refused;
  }
  reason.clear();
  if (!commit.acceptedexp.empty() &&
      SearchPattern(commit.acceptedexp, page, ignored, ui, "Malformed regular expression parsing bid acceptance\n") ==
          PatternResult::Match) {
    return Reply::Accepted;
  }
  return Reply::Undecided;
}

Page JudgeByPage(const Bid& bid) {
  if (bid.account != nullptr && !bid.highBidder.empty() && bid.highBidder == bid.account->UserId()) {
    return Page::Leading;
  }
  const std::optional<double> price = PreMomentCheck::Amount(bid.currentBid);
  // A cent's slack: the maximum is a float, the price two decimals.
  if (!bid.highBidder.empty() && price && *price + 0.005 >= bid.MaxBid()) return Page::OutbidAtOnce;
  return Page::NotRecorded;
}

}  // namespace CommitOutcome

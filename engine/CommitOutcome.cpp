#include "engine/CommitOutcome.h"

#include "bids/Bid.h"
#include "engine/PreMomentCheck.h"
#include "site/Account.h"
#include "site/HtmlText.h"
#include "site/PatternSearch.h"

namespace CommitOutcome {

namespace {
// The site's words go into the row, the history, bids.xml, a notification
// and a terminal (quorrel-cli), as long as a row can show.
constexpr std::size_t kLongestReason = 200;
}  // namespace

Reply JudgeReply(const ServerProfile::BidCommit& commit, const std::string& page, std::string& reason,
                 UserInterface& ui) {
  reason.clear();
  std::string ignored;
  // Refusal first: a refusal page may well repeat the words of the form.
  if (!commit.refusedexp.empty() &&
      SearchPattern(commit.refusedexp, page, reason, ui, "Malformed regular expression parsing bid refusal\n") ==
          PatternResult::Match) {
    reason = OneLineOfText(reason, kLongestReason);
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

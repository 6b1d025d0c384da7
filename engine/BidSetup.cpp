/*
 * Runs one bid setup exchange as the bid's profile describes it, then searches the reply for the
 * bid key. The result's outcome, key, error, status and timing are filled in. The caller's options
 * are pointed at the result's own fields, so the exchange writes straight into it.
 */
#include "engine/BidSetup.h"

#include "bids/Bid.h"
#include "net/HttpClient.h"
#include "site/Account.h"
#include "site/PatternSearch.h"
#include "site/PlainCause.h"
#include "site/RequestTemplate.h"

namespace {
const char* const kBroken = "Malformed regular expression parsing bid key";
}  // namespace

std::int64_t BidSetup::Took() const {
  // A first byte stamped before the send counts as 0 rather than as a negative time.
  return Answered() && timing.firstByte >= timing.sent ? timing.firstByte - timing.sent : 0;
}

BidSetup BidSetup::Run(HttpClient& client, UserInterface* ui, const Bid& bid, ExchangeOptions options) {
  BidSetup setup;
  const ServerProfile& profile = bid.account->Profile();
  options.error = &setup.error;
  options.timing = &setup.timing;
  options.status = &setup.status;
  options.reason = &setup.reason;
  std::string page;
  if (!client.Exchange("POST", profile.URL, ExpandTemplate(bid, profile.bid_setup.HTTPObject),
                       ExpandForm(bid, profile.bid_setup.HTTPData).Get(), page, setup.dateHeader, options)) {
    setup.outcome = Outcome::Failed;
    return setup;
  }
  setup.error.clear();
  const PatternFinding finding = FindPattern(profile.bid_setup.keyexp, page);
  const PatternResult found = ui != nullptr ? ShowFinding(finding, profile.bid_setup.keyexp, setup.key, *ui,
                                                          "Malformed regular expression parsing bid key\n",
                                                          bid.Item(), bid.title)
                                            : finding.result;
  // Without a ui, the key is copied from group 1 here; with one, setup.key goes to ShowFinding
  // instead.
  if (ui == nullptr && found == PatternResult::Match) setup.key = finding.group1;
  switch (found) {
    case PatternResult::Match:
      setup.outcome = Outcome::Key;
      break;
    case PatternResult::NoMatch:
      setup.outcome = Outcome::NoKey;
      // An error status with no key reports the site's status and reason. A key found on an error
      // page still counts as Key.
      setup.error = IsErrorStatus(setup.status) ? AnsweredCause(setup.status, setup.reason)
                                                : "No bid key in the setup reply";
      break;
    case PatternResult::Failed:
      setup.outcome = Outcome::Broken;
      setup.error = kBroken;
      break;
  }
  return setup;
}

/*
 * Places a bid with two POSTs to the account's host. The setup reply must match the profile's bid
 * key pattern, and the commit request is expanded only after that key is stored on the bid. Both
 * requests use the profile's CA file and user agent, and any failure, including a bid with no
 * account, gives false.
 */
#include "site/BidPlacer.h"

#include "bids/Bid.h"
#include "net/HttpClient.h"
#include "site/Account.h"
#include "site/PatternSearch.h"
#include "site/RequestTemplate.h"

bool BidPlacer::PlaceBid(Bid& bid) {
  if (bid.account == nullptr) return false;
  const ServerProfile& profile = bid.account->Profile();
  std::string page, date;
  ExchangeOptions options;
  options.caFile = profile.ca_file;
  options.userAgent = profile.useragent;
  if (!client_.Exchange("POST", profile.URL, ExpandTemplate(bid, profile.bid_setup.HTTPObject),
                        ExpandForm(bid, profile.bid_setup.HTTPData).Get(), page, date, options)) {
    return false;
  }
  std::string key;
  // NoMatch and Failed both end the bid here, but only Failed brings up an error box, shown by
  // SearchPattern.
  if (SearchPattern(profile.bid_setup.keyexp, page, key, ui_,
                    "Malformed regular expression parsing bid key\n") != PatternResult::Match) {
    return false;
  }
  bid.bidKey = key;
  // Expanded only now, so that %[BIDKEY] gives the key just read.
  return client_.Exchange("POST", profile.URL, ExpandTemplate(bid, profile.bid_commit.HTTPObject),
                          ExpandForm(bid, profile.bid_commit.HTTPData).Get(), page, date, options);
}

/*
 * Reads an item page in two phases. MakeRequest copies the profile's item-view patterns into the
 * request, and SearchItemPage may run them on the fetching thread and keep each finding.
 * ApplyItemPage later reads the fields in order, reusing a finding only while its pattern still
 * equals the profile's. A step that does not match is reported through ErrorReport and stops the
 * steps after it. The seconds left are the end time minus the reply's Date header.
 */
#include "site/ItemPageReader.h"

#include "bids/Bid.h"
#include "net/HttpClient.h"
#include "net/LocalClock.h"
#include "net/SiteRequest.h"
#include "net/SiteTimeParser.h"
#include "site/Account.h"
#include "site/ErrorReport.h"
#include "site/HtmlText.h"
#include "site/PatternSearch.h"
#include "site/PlainCause.h"
#include "site/RequestTemplate.h"
#include "store/TextNumbers.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

constexpr std::size_t kLongestTitle = 200;

const ServerProfile& ProfileOf(const Bid& bid) {
  // A bid without an account gets a default-constructed profile, so its request has an empty host
  // and empty patterns instead of reaching through null.
  static const ServerProfile kNone;
  return bid.account != nullptr ? bid.account->Profile() : kNone;
}

// A difference that does not fit saturates instead of wrapping: 3000000000 becomes 2147483647.
std::int32_t ClampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

ItemPageReader::ItemPageReader(HttpClient& client, const SiteTimeParser& times,
                               const LocalClock& clock, UserInterface& ui, ErrorReport& report)
    : client_(client), times_(times), clock_(clock), ui_(ui), report_(report) {}

bool ItemPageReader::RequestItemPage(Bid& bid, const std::weak_ptr<RequestReceiver>& receiver) {
  // dataFresh stays false until ApplyItemPage ends the read, either as Invalid or as a full read.
  // Any other failure leaves it false.
  bid.refreshWanted = false;
  bid.dataFresh = false;
  auto request = MakeRequest(bid);
  request->receiver = receiver;
  return client_.QueueRequest(std::move(request));
}

std::unique_ptr<SiteRequest> ItemPageReader::MakeRequest(const Bid& bid) {
  const ServerProfile& profile = ProfileOf(bid);
  auto request = std::make_unique<SiteRequest>();
  request->tag = static_cast<std::int32_t>(bid.Id());
  request->item = bid.Item();
  request->host = profile.URL;
  request->caFile = profile.ca_file;
  request->userAgent = profile.useragent;
  request->path = ExpandTemplate(bid, profile.item_view.HTTPObject);
  request->page = ExpandTemplate(bid, profile.item_view.HTTPData);  // never sent: a GET
  // The patterns are copied now, in Step order. The off-thread search then never touches the
  // profile, and Search can detect a profile that has since changed.
  auto search = std::make_shared<ItemPageSearch>();
  search->patterns = {profile.item_view.number, profile.item_view.ending, profile.item_view.title,
                      profile.item_view.currentbid, profile.item_view.bidder};
  request->search = std::move(search);
  return request;
}

void ItemPageReader::SearchItemPage(SiteRequest& request) {
  // searched > 0 means the page was already searched, so a second call does nothing.
  if (!request.succeeded || !request.search || request.search->searched > 0) return;
  if (IsErrorStatus(request.status)) return;  // an error page is not searched for the item
  // Settled before any pattern runs, as ApplyItemPage does.
  if (request.page.find("- Invalid Item") != std::string::npos) return;
  // Works on a copy and swaps it in at the end, so anyone holding the earlier shared_ptr still
  // sees it unchanged.
  auto search = std::make_shared<ItemPageSearch>(*request.search);
  for (std::size_t step = 0; step < ItemPageSearch::kSteps; ++step) {
    const PatternFinding& found = search->found[step] = FindPattern(search->patterns[step], request.page);
    search->searched = step + 1;
    // Number, ending and title are required, matching where ApplyItemPage stops, while current bid
    // and bidder may be absent. searched counts every step tried, including the one that stopped
    // the search.
    const bool required = step <= ItemPageSearch::kTitle;
    if (found.result == PatternResult::Failed || (required && found.result == PatternResult::NoMatch)) break;
  }
  request.search = std::move(search);
}

PatternResult ItemPageReader::Search(const Bid& bid, const SiteRequest& request, ItemPageSearch::Step step,
                                     std::string& value, const char* failureMessage) {
  const auto& view = ProfileOf(bid).item_view;
  const std::array<const std::string*, ItemPageSearch::kSteps> patterns{
      &view.number, &view.ending, &view.title, &view.currentbid, &view.bidder};
  const std::string& pattern = *patterns[step];
  const ItemPageSearch* search = request.search.get();
  // The profile may have changed since the read was asked for.
  if (search != nullptr && static_cast<std::size_t>(step) < search->searched && search->patterns[step] == pattern) {
    return ShowFinding(search->found[step], pattern, value, ui_, failureMessage, bid.Item(), bid.title);
  }
  return SearchPattern(pattern, request.page, value, ui_, failureMessage, bid.Item(), bid.title);
}

std::string ItemPageReader::ItemPageAddress(const Bid& bid) {
  const ServerProfile& profile = ProfileOf(bid);
  const bool schemed = profile.URL.find("://") != std::string::npos;
  return (schemed ? profile.URL : "http://" + profile.URL) + ExpandTemplate(bid, profile.item_view.HTTPObject);
}

bool ItemPageReader::ApplyItemPage(Bid& bid, const SiteRequest& request) {
  // The countdown starts when the reply came, however late it is handled.
  const std::int64_t readTime =
      request.timing.firstByte != 0 ? request.timing.firstByte : clock_.NowMicros();
  // Checked before the status, so an invalid-item page counts as one whatever status it came with.
  if (request.page.find("- Invalid Item") != std::string::npos) {
    bid.status = BidStatus::Invalid;
    bid.dataFresh = true;  // the read is over: the row must not show one outstanding
    return false;
  }
  // The site said itself that this is no item page: its own words, not
  // the patterns', say why.
  if (IsErrorStatus(request.status)) {
    report_.ReportErrorStatus(AnsweredCause(request.status, request.reason), request.host, request.path,
                              request.page, bid.title);
    return false;
  }
  // Short-circuit order: each step runs only if the one before succeeded, so a missing title still
  // leaves the end time already written to the bid.
  if (!ReadItemNumber(bid, request) || !ReadEndingTime(bid, request) ||
      !ReadTitle(bid, request) || !ReadCurrentBid(bid, request) ||
      !ReadHighBidder(bid, request)) {
    return false;
  }
  SiteTime siteNow = 0;
  // An unparsable Date header ends the read without a report, leaving readTime and dataFresh
  // untouched.
  if (!times_.ParseSiteTime(request.dateHeader, siteNow)) return false;

  // An end time of 1000 and a site time of 940 give 60 seconds left, counted from readTime rather
  // than from when this runs.
  bid.secondsLeftAtRead = ClampToInt32(bid.endTime - siteNow);
  bid.readTime = readTime;
  bid.dataFresh = true;
  return true;
}

bool ItemPageReader::Found(PatternResult result, const char* missingCause, const Bid& bid,
                           const SiteRequest& request) {
  // Only NoMatch is reported here, because a Failed search has already been shown as an error box.
  if (result == PatternResult::NoMatch) {
    report_.ReportSiteError(missingCause, request.host, request.path, request.page, bid.title);
  }
  return result == PatternResult::Match;
}

bool ItemPageReader::ReadItemNumber(Bid& bid, const SiteRequest& request) {
  std::string value;
  if (!Found(Search(bid, request, ItemPageSearch::kNumber, value,
                    "Malformed regular expression parsing item auction number\n"),
             "Can't find parse auction number.", bid, request)) {
    return false;
  }
  // Compared as 32-bit values: leading zeros and a sign do not matter.
  if (ReadUnsigned32(value) == bid.Item()) return true;
  report_.ReportSiteError(
      "Header version 2: Item number read from Ebay doesn't match number we asked for.",
      request.host, request.path, request.page, bid.title);
  return false;
}

bool ItemPageReader::ReadEndingTime(Bid& bid, const SiteRequest& request) {
  std::string value;
  if (!Found(Search(bid, request, ItemPageSearch::kEnding, value,
                    "Malformed regular expression parsing item ending time\n"),
             "Can't find parse auction ending time.", bid, request)) {
    return false;
  }
  if (times_.ParseSiteTime(value, bid.endTime)) return true;
  report_.ReportSiteError("Header version 2: Can't parse ending time string.", request.host,
                          request.path, request.page, bid.title);
  return false;
}

bool ItemPageReader::ReadTitle(Bid& bid, const SiteRequest& request) {
  std::string value;
  if (!Found(Search(bid, request, ItemPageSearch::kTitle, value,
                    "Malformed regular expression parsing item auction title\n"),
             "Can't find auction title.", bid, request)) {
    return false;
  }
  // Shown in the row, notifications, notes and a terminal: a page's line
  // breaks, escapes and 10 KB of title are no title.
  bid.title = OneLineOfText(value, kLongestTitle);
  return true;
}

bool ItemPageReader::ReadCurrentBid(Bid& bid, const SiteRequest& request) {
  std::string value;
  const PatternResult result =
      Search(bid, request, ItemPageSearch::kCurrentBid, value,
             "Malformed regular expression parsing item current bid\n");
  if (result == PatternResult::Match) bid.currentBid = value;  // else the old one stays
  // Only a pattern failure stops the read; a missing current bid is not an error.
  return result != PatternResult::Failed;
}

bool ItemPageReader::ReadHighBidder(Bid& bid, const SiteRequest& request) {
  std::string value;
  const PatternResult result =
      Search(bid, request, ItemPageSearch::kBidder, value,
             "Malformed regular expression parsing item high bidder\n");
  if (result == PatternResult::Failed) return false;
  // Unlike the current bid, a missing bidder clears the old value.
  bid.highBidder = result == PatternResult::Match ? value : std::string();  // none: nobody
  return true;
}

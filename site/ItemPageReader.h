#pragma once

#include "site/PatternSearch.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>

class Bid;
class ErrorReport;
class HttpClient;
class LocalClock;
class RequestReceiver;
class SiteTimeParser;
class UserInterface;
struct SiteRequest;

// An item page's patterns, as the profile had them when the read was
// asked for, and what each found in the page, in the order they are applied
// (a required one that did not match, or any that failed, ends the search).
struct ItemPageSearch {
  enum Step { kNumber, kEnding, kTitle, kCurrentBid, kBidder, kSteps };
  std::array<std::string, kSteps> patterns;
  std::array<PatternFinding, kSteps> found;
  std::size_t searched = 0;  // how many of `found` hold a result
};

// A bid knows its auction only through the item page: this asks the worker
// for it and, when it comes, reads item number, ending time, title, current
// bid and high bidder with the profile's patterns and works out the seconds
// left by the site's own clock. Pages that do not match open the error
// report.
//
// The thread that owns the bids only (the engine's); the fetch and
// SearchItemPage run on the read's own thread.
class ItemPageReader {
 public:
  ItemPageReader(HttpClient& client, const SiteTimeParser& times, const LocalClock& clock,
                 UserInterface& ui, ErrorReport& report);

  // Clears refreshWanted and dataFresh and queues the read, tagged with the
  // bid's id, for `receiver`.
  bool RequestItemPage(Bid& bid, const std::weak_ptr<RequestReceiver>& receiver);

  // True when the bid got fresh data (the caller then ticks it). A page of
  // an unknown item makes the bid Invalid and gives false; so does any
  // failed step, leaving the fields that earlier steps set.
  bool ApplyItemPage(Bid& bid, const SiteRequest& request);

  // The read of the bid's item page, tagged with its id, not yet queued;
  // it carries the profile's patterns.
  static std::unique_ptr<SiteRequest> MakeRequest(const Bid& bid);
  // Runs the request's patterns on its page, on the calling thread (the
  // read's own), so that a page that takes long to search holds up only its
  // read: ApplyItemPage then uses what they found. Any thread; nothing for a
  // failed read or one without patterns.
  static void SearchItemPage(SiteRequest& request);

  // Where the browser finds the item: host and object, without "http://".
  static std::string ItemPageAddress(const Bid& bid);

 private:
  // A step's pattern matched; one that did not is reported with the cause.
  bool Found(PatternResult result, const char* missingCause, const Bid& bid, const SiteRequest& request);
  // The step's pattern applied to the page: found on the read's thread when
  // it was searched there with the same pattern, else searched now.
  PatternResult Search(const Bid& bid, const SiteRequest& request, ItemPageSearch::Step step,
                       std::string& value, const char* failureMessage);
  bool ReadItemNumber(Bid& bid, const SiteRequest& request);
  bool ReadEndingTime(Bid& bid, const SiteRequest& request);
  bool ReadTitle(Bid& bid, const SiteRequest& request);
  bool ReadCurrentBid(Bid& bid, const SiteRequest& request);
  bool ReadHighBidder(Bid& bid, const SiteRequest& request);

  HttpClient& client_;
  const SiteTimeParser& times_;
  const LocalClock& clock_;
  UserInterface& ui_;
  ErrorReport& report_;
};

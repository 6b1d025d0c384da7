#pragma once

#include "net/ExchangeTiming.h"

#include <string>

class Bid;
class HttpClient;
struct ExchangeOptions;
class UserInterface;

// The bid setup as the bid's profile describes it: the request, and the
// key searched in its reply. The placement runs it before its commit, the
// check before the moment runs it alone, to prove the sign-in, the form and
// the key pattern while there is time to mend them.
//
// Any thread; blocks for the exchange.
struct BidSetup {
  enum class Outcome {
    Failed,   // the exchange failed: `error` says why
    Key,      // `key` holds the key
    NoKey,    // the reply held no key
    Broken,   // the key pattern could not be searched
  };
  Outcome outcome = Outcome::Failed;
  std::string key;
  std::string error;       // empty only for Key
  std::string dateHeader;  // of a reply that came
  long status = 0;         // the reply's HTTP status, and its reason phrase
  std::string reason;
  ExchangeTiming timing;

  bool Answered() const { return outcome != Outcome::Failed; }
  // From sent to the reply's first byte (microseconds); 0 unanswered.
  std::int64_t Took() const;

  // `options` as the caller wants them; their error and timing are this
  // result's. A broken pattern shows its box through `ui` when given.
  static BidSetup Run(HttpClient& client, UserInterface* ui, const Bid& bid, ExchangeOptions options);
};

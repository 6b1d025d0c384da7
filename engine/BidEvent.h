#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One step of a bid's life as the engine saw it: what the history log
// keeps and what notifications are made of.
struct BidEvent {
  enum class Kind {
    Added,           // the bid joined the list
    Read,            // its item page read: price, high bidder, seconds left
    ReadFailed,      // a read that failed or whose page could not be used
    SetupSent,       // the bid setup request left
    SetupAnswered,   // its reply came
    SetupFailed,     // the setup exchange failed (another try may follow)
    KeyFound,        // the reply held the bid key
    KeyMissing,      // it did not
    CommitSent,      // the commit left
    CommitAnswered,  // its reply came
    CommitFailed,    // the commit went but its reply failed: the bid may be in, the page tells
    Placed,          // the site's reply took the bid: the amount, and how long before the end the commit arrived
    Refused,         // the site's reply refused it: the site's reason
    Leading,         // the page read after the commit shows the bid leading: as Placed
    OutbidAtOnce,    // that page shows another bidder at or above the maximum: the price and bidder
    NotRecorded,     // that page shows the bid was not taken: the price and bidder
    Failed,          // the placement failed: the error text
    FinalRead,       // the read after the end that decided it
    Won,
    Lost,            // placed, and someone else won: the price
    Ended,           // ended without a placement of this program's
    Warning,         // something that would make the bid fail, while there is time to act
    WarningGone,     // what the last warning said no longer holds: why
    Cancelled,       // another bid of its group was won
    ClockReset,      // the site's clock moved and its estimate started again
    Sleeping,        // the computer went to sleep before the bid's moment: the moment missed
    Rehearsed,       // the bid setup tried ahead without a commit: its key and time, or why it failed
    // Keep last: the names are looked up to here.
    LastKind = Rehearsed,
  };

  std::uint32_t bidId = 0;
  std::uint32_t item = 0;
  Kind kind = Kind::Read;
  std::string details;  // one line
  // Wall clock, microseconds since 1970 (UTC).
  std::int64_t localTime = 0;
  // The site's clock at that moment as estimated from its replies,
  // microseconds since 1970 (UTC); none until an estimate exists.
  std::optional<std::int64_t> siteTime;
};

// "Added", "Read", "Read failed", "Setup sent", "Setup answered",
// "Setup failed", "Key found", "Key missing", "Commit sent",
// "Commit answered", "Commit failed", "Placed", "Refused", "Leading",
// "Outbid at once", "Not recorded", "Failed", "Final read", "Won", "Lost",
// "Ended", "Warning", "Warning gone", "Cancelled", "Clock reset",
// "Sleeping", "Rehearsed".
const char* EventName(BidEvent::Kind kind);
// The kind of that name; false for a name no kind has.
bool EventKindNamed(const std::string& name, BidEvent::Kind& kind);

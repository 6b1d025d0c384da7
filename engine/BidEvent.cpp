/*
 * Turns each bid event kind into the name the history and notifications show, and turns such a
 * name back into its kind by trying every kind in order.
 */
#include "engine/BidEvent.h"

const char* EventName(BidEvent::Kind kind) {
  using K = BidEvent::Kind;
  switch (kind) {
    case K::Added: return "Added";
    case K::Read: return "Read";
    case K::ReadFailed: return "Read failed";
    case K::SetupSent: return "Setup sent";
    case K::SetupAnswered: return "Setup answered";
    case K::SetupFailed: return "Setup failed";
    case K::KeyFound: return "Key found";
    case K::KeyMissing: return "Key missing";
    case K::CommitSent: return "Commit sent";
    case K::CommitAnswered: return "Commit answered";
    case K::CommitFailed: return "Commit failed";
    case K::Placed: return "Placed";
    case K::Refused: return "Refused";
    case K::Leading: return "Leading";
    case K::OutbidAtOnce: return "Outbid at once";
    case K::NotRecorded: return "Not recorded";
    case K::Failed: return "Failed";
    case K::FinalRead: return "Final read";
    case K::Won: return "Won";
    case K::Lost: return "Lost";
    case K::Ended: return "Ended";
    case K::Warning: return "Warning";
    case K::WarningGone: return "Warning gone";
    case K::Cancelled: return "Cancelled";
    case K::ClockReset: return "Clock reset";
    case K::Sleeping: return "Sleeping";
    case K::Rehearsed: return "Rehearsed";
  }
  // Reached only for a value outside the named kinds, such as one cast from a stray integer.
  return "Event";
}

bool EventKindNamed(const std::string& name, BidEvent::Kind& kind) {
  // The search runs from 0 to LastKind, so a kind placed after LastKind is never found by name;
  // "Event" matches no kind here.
  for (int i = 0; i <= static_cast<int>(BidEvent::Kind::LastKind); ++i) {
    if (name == EventName(static_cast<BidEvent::Kind>(i))) {
      kind = static_cast<BidEvent::Kind>(i);
      return true;
    }
  }
  return false;
}

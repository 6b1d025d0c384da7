#include "service/Protocol.h"

#include "bids/Bid.h"
#include "engine/BidEvent.h"

#include <gtest/gtest.h>

namespace {

Bid Sample(BidStatus status, bool fresh) {
  Bid bid;
  bid.SetItem(4000123456u);
  bid.SetMaxBid(12.5f);
  bid.SetMargin(7);
  bid.group = "lenses";
  bid.groupWins = 3;
  bid.title = "Zeiss 50mm";
  bid.currentBid = "EUR 9.00";
  bid.highBidder = "rival";
  bid.note = "check mount";
  bid.secondsLeft = 93;
  bid.status = status;
  bid.dataFresh = fresh;
  return bid;
}

// A client's copy must show what the engine's shows: every column's text
// and both icons, for each state, including the two that read "Waiting".
TEST(BidFromJson, ClientCopyShowsWhatTheEngineShows) {
  for (const BidStatus status : {BidStatus::Unknown, BidStatus::Watching, BidStatus::BidPlaced,
                                 BidStatus::AwaitingResult, BidStatus::Won, BidStatus::Cancelled}) {
    for (const bool fresh : {true, false}) {
      const Bid sent = Sample(status, fresh);
      const nlohmann::json wire = Protocol::BidJson(sent);
      Bid copy;
      const std::uint32_t ownId = copy.Id();
      ASSERT_TRUE(Protocol::BidFromJson(nlohmann::json::parse(wire.dump()), copy)) << wire.dump();
      EXPECT_EQ(copy.Id(), ownId) << "the client's bid keeps its own id";
      EXPECT_EQ(Protocol::BidJson(copy)["cells"], wire["cells"]) << StatusText(status);
      EXPECT_EQ(copy.status, status);
      EXPECT_EQ(copy.dataFresh, fresh);
      EXPECT_EQ(copy.highBidder, "rival");
      EXPECT_EQ(copy.groupWins, 3);
    }
  }
}

// What a peer of this protocol must never send: refused whole, and the
// client's bid stays as it was.
TEST(BidFromJson, RefusesBadFieldsAndKeepsTheBid) {
  const nlohmann::json good = Protocol::BidJson(Sample(BidStatus::Watching, true));
  const struct {
    const char* why;
    const char* field;
    nlohmann::json value;
  } cases[] = {
      {"item 0", "item", 0},
      {"item beyond 32 bits", "item", 4294967296ull},
      {"negative item", "item", -5},
      {"item as text", "item", "123"},
      {"negative maximum", "maxBid", -1.0},
      {"margin below a second", "margin", 0},
      {"margin beyond 32 bits", "margin", 3000000000ll},
      {"margin that wraps to a valid one", "margin", -4294967266ll},
      {"title not text", "title", 5},
      {"status beyond the known", "statusCode", 99},
      {"seconds as text", "secondsLeft", "10"},
      {"no wins for its group", "groupWins", 0},
      {"more wins than a group may ask", "groupWins", 100},
      {"wins as text", "groupWins", "2"},
  };
  for (const auto& c : cases) {
    nlohmann::json bad = good;
    bad[c.field] = c.value;
    Bid kept = Sample(BidStatus::Ended, false);
    kept.title = "before";
    EXPECT_FALSE(Protocol::BidFromJson(bad, kept)) << c.why;
    EXPECT_EQ(kept.title, "before") << c.why;
    EXPECT_EQ(kept.status, BidStatus::Ended) << c.why;
  }
  for (const char* missing : {"item", "maxBid", "note", "secondsLeft"}) {
    nlohmann::json bad = good;
    bad.erase(missing);
    Bid kept;
    EXPECT_FALSE(Protocol::BidFromJson(bad, kept)) << missing;
  }
  Bid kept;
  EXPECT_FALSE(Protocol::BidFromJson(nlohmann::json::array(), kept));
}

// A step comes back as the engine saw it, whatever its kind; a step of a
// kind this program does not know, or a field of the wrong type, is
// refused and leaves the event as it was.
TEST(EventFromJson, EveryKindComesBackAndBadFieldsAreRefused) {
  for (int kind = 0; kind <= static_cast<int>(BidEvent::Kind::LastKind); ++kind) {
    BidEvent sent;
    sent.bidId = 7;
    sent.item = 4000123456u;
    sent.kind = static_cast<BidEvent::Kind>(kind);
    sent.details = "price US $9.00, high bidder rival";
    sent.localTime = 1'700'000'000'123'456;
    if (kind % 2 == 0) sent.siteTime = 1'700'000'000'456'789;
    BidEvent got;
    ASSERT_TRUE(Protocol::EventFromJson(Protocol::EventJson(sent), got)) << EventName(sent.kind);
    EXPECT_EQ(got.kind, sent.kind);
    EXPECT_EQ(got.bidId, sent.bidId);
    EXPECT_EQ(got.item, sent.item);
    EXPECT_EQ(got.details, sent.details);
    EXPECT_EQ(got.localTime, sent.localTime);
    EXPECT_EQ(got.siteTime, sent.siteTime);
  }
  const nlohmann::json good = Protocol::EventJson(BidEvent{3, 1234, BidEvent::Kind::Won, "US $5.00", 1, 2});
  const struct {
    const char* why;
    const char* field;
    nlohmann::json value;
  } cases[] = {
      {"a step of a later version", "step", "Dozed off"},
      {"step not text", "step", 4},
      {"item beyond 32 bits", "item", 4294967296ull},
      {"negative bid id", "bidId", -1},
      {"details not text", "details", nlohmann::json::array()},
      {"time as text", "localTime", "1"},
      {"site time not a number", "siteTime", true},
  };
  for (const auto& c : cases) {
    nlohmann::json bad = good;
    bad[c.field] = c.value;
    BidEvent kept;
    kept.details = "before";
    EXPECT_FALSE(Protocol::EventFromJson(bad, kept)) << c.why;
    EXPECT_EQ(kept.details, "before") << c.why;
  }
}

}  // namespace

// A step comes back as the engine sent it, so that a client tells it as
// the engine would have; one that is not whole is not taken for another.
TEST(EventFromJson, StepsComeBackAndBrokenOnesAreRefused) {
  BidEvent sent;
  sent.bidId = 7;
  sent.item = 4321;
  sent.kind = BidEvent::Kind::NotRecorded;
  sent.details = "price US $12.00, high bidder rival";
  sent.localTime = 1765623456123456;
  sent.siteTime = 1765623456000000;
  BidEvent back;
  ASSERT_TRUE(Protocol::EventFromJson(Protocol::EventJson(sent), back));
  EXPECT_EQ(back.bidId, sent.bidId);
  EXPECT_EQ(back.item, sent.item);
  EXPECT_EQ(back.kind, sent.kind);
  EXPECT_EQ(back.details, sent.details);
  EXPECT_EQ(back.localTime, sent.localTime);
  EXPECT_EQ(back.siteTime, sent.siteTime);

  const nlohmann::json whole = Protocol::EventJson(sent);
  const std::pair<const char*, nlohmann::json> broken[] = {
      {"step", "Won again"}, {"step", 3}, {"item", "4321"}, {"bidId", nullptr}, {"localTime", 1.5}};
  for (const auto& [field, value] : broken) {
    nlohmann::json event = whole;
    event[field] = value;
    EXPECT_FALSE(Protocol::EventFromJson(event, back)) << field << " " << value.dump();
  }
  nlohmann::json noItem = whole;
  noItem.erase("item");
  EXPECT_FALSE(Protocol::EventFromJson(noItem, back));
}

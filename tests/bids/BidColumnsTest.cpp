/*
 * Checks the bid list's column logic on hand-built bids: each column's text, icon and header, the
 * row image, the row comparison, how column clicks change the sort, the bid dialog's checks of
 * typed values, and finding an item number in dropped text. Tests build Bid values directly and
 * call the static functions of BidColumns and BidOptions, and ItemFromDroppedText, on them. Sort
 * cases run GoesBefore through std::stable_sort, so tied rows keep their index order and each
 * expected order is fixed.
 */
#include "bids/BidColumns.h"
#include "bids/BidOptions.h"
#include "bids/ItemLink.h"
#include "bids/SortOrder.h"

#include "bids/Bid.h"

#include <gtest/gtest.h>

#include <utility>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// Marks the data fresh so RowIcon shows the status image rather than the 6 that a stale bid gets
// in RowIcons.
Bid Running(std::int32_t secondsLeft, BidStatus status = BidStatus::Watching) {
  Bid bid;
  bid.status = status;
  bid.secondsLeft = secondsLeft;
  bid.dataFresh = true;
  return bid;
}

TEST(BidColumns, TimeLeftTexts) {
  struct Case {
    std::int32_t seconds;
    BidStatus status;
    const char* text;
  };
  // Days appear only from 86400 seconds on: 90061 is 86400 + 3600 + 60 + 1, so it reads "1d
  // 01:01:01", while 86399 stays "23:59:59". Zero or negative time on a running bid reads "Ended",
  // and the Ended, Unknown and AwaitingResult states show no text whatever the seconds.
  for (const Case& c : {Case{90061, BidStatus::Watching, "1d 01:01:01"},
                        Case{86399, BidStatus::Watching, "23:59:59"},
                        Case{45, BidStatus::BidPlaced, "00:00:45"},
                        Case{864000, BidStatus::Watching, "10d 00:00:00"},
                        Case{0, BidStatus::Watching, "Ended"}, Case{-30, BidStatus::BidPlaced, "Ended"},
                        Case{500, BidStatus::Ended, ""}, Case{500, BidStatus::Unknown, ""},
                        Case{500, BidStatus::AwaitingResult, ""}}) {
    EXPECT_EQ(BidColumns::TimeLeftText(Running(c.seconds, c.status)), c.text) << c.seconds;
  }
}

TEST(BidColumns, CellsShowTheBid) {
  Bid bid = Running(3725);
  bid.SetItem(4294967295u);
  bid.SetMaxBid(12.5f);
  bid.SetMargin(30);
  bid.title = "Brass lamp";
  bid.currentBid = "US $9.00";
  bid.note = "The maximum bid is not above the current bid";
  bid.group = "Lamps";
  // The icon column has no text, the item prints unsigned in full, the maximum bid has two
  // decimals (12.5 gives "12.50"), Watching reads "OK", 3725 seconds is 3600 + 120 + 5 and so
  // "01:02:05", and the margin carries an s.
  const std::vector<std::string> expected = {"",      "4294967295", "Brass lamp", "US $9.00",
                                             "12.50", "OK",         "01:02:05",   "30s",
                                             bid.note, "Lamps"};
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(BidColumns::kCount));
  for (int column = 0; column < BidColumns::kCount; ++column) {
    EXPECT_EQ(BidColumns::CellText(bid, column), expected[column]) << column;
    // Only the note column has an icon, and only while the note is not empty, as the clear below
    // shows.
    EXPECT_EQ(BidColumns::CellIcon(bid, column), column == BidColumns::kNote ? 1 : -1) << column;
  }
  bid.note.clear();
  EXPECT_EQ(BidColumns::CellIcon(bid, BidColumns::kNote), -1);
  // An ended bid's note shows the image of how it went; a failure warns.
  const std::pair<const char*, int> outcomes[] = {
      {"Won", 2},
      {"Lost: outbid by rival at US $30.00", 3},
      {"Cancelled: Lamp (item 1) of the group was won", 8},
      {"Not placed: the site did not record the bid", 1},
      {"Refused by the site: your bid is too low", 1},
      {"Missed: Quorrel was not running at the moment", 1},
      {"Won by a bidder called Lost", 1},
  };
  // The icon follows the note's wording: exactly "Won" gives 2, the "Lost:" note 3, the
  // "Cancelled:" note 8, and any other note the warning 1, including one that merely starts with
  // "Won".
  for (const auto& [note, icon] : outcomes) {
    bid.note = note;
    EXPECT_EQ(BidColumns::CellIcon(bid, BidColumns::kNote), icon) << note;
  }
  EXPECT_STREQ(BidColumns::At(BidColumns::kNote).header, "Note");
  EXPECT_STREQ(BidColumns::At(BidColumns::kGroup).header, "Group");
  EXPECT_STREQ(BidColumns::At(6).header, "Time left");
  EXPECT_TRUE(BidColumns::At(6).rightAligned);
  EXPECT_EQ(BidColumns::At(2).width, 250);
}

// Each state has its image; an outstanding read shows the lightning
// instead, whatever the state (the status text stays).
TEST(BidColumns, RowIcons) {
  // BidPlaced and AwaitingResult share image 5, and a status outside the enum falls back to
  // Unknown's 0.
  const std::pair<BidStatus, int> roles[] = {
      {BidStatus::Unknown, 0},   {BidStatus::Invalid, 1},   {BidStatus::Won, 2},
      {BidStatus::Ended, 3},     {BidStatus::Watching, 4},  {BidStatus::BidPlaced, 5},
      {BidStatus::AwaitingResult, 5}, {BidStatus::Cancelled, 8}, {static_cast<BidStatus>(42), 0}};
  for (const auto& [status, icon] : roles) {
    Bid bid = Running(10, status);
    EXPECT_EQ(BidColumns::RowIcon(bid), icon);
    // A stale bid shows 6 in every state, while column 5 keeps the status text, so staleness
    // changes only the image.
    bid.dataFresh = false;
    EXPECT_EQ(BidColumns::RowIcon(bid), 6);
    EXPECT_EQ(BidColumns::CellText(bid, 5), StatusText(status));
  }
}

struct SortCase {
  int column;
  bool descending;
  std::vector<int> order;  // indexes into the fixture's bids
};

class SortBy : public testing::TestWithParam<SortCase> {};

// Each column orders by its own key: text columns by the text without
// regard to case, prices by their amount (US $9.00 before US $10.00), the
// others by number.
TEST_P(SortBy, OrdersByTheColumnsKey) {
  std::vector<Bid> bids(3);
  const char* titles[] = {"banana", "Apple", "cherry"};
  // The amounts are 9, 10 and 1, so column 3 ascending gives {2, 0, 1}. Text order, with or
  // without case, would put "US $10.00" before "US $9.00".
  const char* prices[] = {"US $9.00", "US $10.00", "us $1.00"};
  // 4000000000 is beyond the int32 range, so the item order {2, 0, 1} holds only if items compare
  // as unsigned.
  const std::uint32_t items[] = {30, 4000000000u, 2};
  const float maxBids[] = {5.0f, 0.5f, 50.0f};
  const std::int32_t left[] = {-5, 100, 7};
  const std::int32_t margins[] = {20, 5, 90};
  const BidStatus states[] = {BidStatus::Won, BidStatus::Unknown, BidStatus::Watching};
  const char* notes[] = {"", "site down", "Account"};
  const char* groups[] = {"lamps", "", "Chairs"};
  for (int i = 0; i < 3; ++i) {
    bids[i].note = notes[i];
    bids[i].group = groups[i];
    bids[i].title = titles[i];
    bids[i].currentBid = prices[i];
    bids[i].SetItem(items[i]);
    bids[i].SetMaxBid(maxBids[i]);
    bids[i].secondsLeft = left[i];
    bids[i].SetMargin(margins[i]);
    bids[i].status = states[i];
  }
  std::vector<int> order = {0, 1, 2};
  const SortCase& c = GetParam();
  // Because the sort is stable, column 10, past the last column, is expected to leave the order
  // {0, 1, 2} as it was.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return BidColumns::GoesBefore(bids[a], bids[b], c.column, c.descending);
  });
  EXPECT_EQ(order, c.order) << "column " << c.column;
}

// Worked orders: the titles banana, Apple, cherry sort without case to {1, 0, 2}; time left -5,
// 100, 7 gives {0, 2, 1}, and reversed {1, 2, 0}; the notes "", "site down", "Account" give {0, 2,
// 1}, with the empty text first. Column 0 is expected to order like the status column ascending,
// which is the reverse of column 5 descending.
INSTANTIATE_TEST_SUITE_P(Columns, SortBy,
                         testing::Values(SortCase{0, false, {1, 2, 0}}, SortCase{5, true, {0, 2, 1}},
                                         SortCase{1, false, {2, 0, 1}}, SortCase{2, false, {1, 0, 2}},
                                         SortCase{3, false, {2, 0, 1}}, SortCase{3, true, {1, 0, 2}}, SortCase{4, false, {1, 0, 2}},
                                         SortCase{6, false, {0, 2, 1}}, SortCase{6, true, {1, 2, 0}},
                                         SortCase{7, false, {1, 0, 2}}, SortCase{8, false, {0, 2, 1}},
                                         SortCase{9, false, {1, 2, 0}}, SortCase{9, true, {0, 2, 1}},
                                         SortCase{10, false, {0, 1, 2}}));

TEST(SortOrder, ColumnClicks) {
  SortOrder sort;
  // A fresh SortOrder sorts by time left ascending, so the first click on column 6 only flips the
  // direction.
  EXPECT_EQ(sort.Column(), 6);
  EXPECT_EQ(sort.Order(), SortOrder::kAscending);
  sort.ColumnClicked(6);
  EXPECT_TRUE(sort.Descending()) << "Time left clicked on a fresh start";
  sort.ColumnClicked(1);
  EXPECT_EQ(sort.Column(), 1);
  EXPECT_EQ(sort.Order(), SortOrder::kAscending) << "another column starts ascending";
  sort.ColumnClicked(1);
  EXPECT_TRUE(sort.Descending());
  sort.ColumnClicked(0);
  EXPECT_EQ(sort.Column(), 1) << "the icon column changes nothing";
  // Set takes a raw order value. After Set(3, 0), a click on the same column gives ascending
  // rather than a flip of that value.
  sort.Set(3, 0);
  sort.ColumnClicked(3);
  EXPECT_EQ(sort.Order(), SortOrder::kAscending) << "anything but ascending becomes ascending";
}

// Prices sort by their amount, whatever their text, which stays as the
// page has it; prices without one go first.
TEST(BidColumns, PricesSortByAmount) {
  // As text, "US $57.50" would come before "US $8.00"; by amount the order is 5.50, 8.00, 57.50,
  // with the empty price ahead of all.
  std::vector<Bid> bids(4);
  const char* prices[] = {"US $57.50", "US $8.00", "", "US $5.50"};
  for (int i = 0; i < 4; ++i) bids[i].currentBid = prices[i];
  std::stable_sort(bids.begin(), bids.end(),
                   [](const Bid& a, const Bid& b) { return BidColumns::GoesBefore(a, b, 3, false); });
  std::vector<std::string> sorted;
  for (const Bid& bid : bids) sorted.push_back(BidColumns::CellText(bid, 3));
  EXPECT_EQ(sorted, (std::vector<std::string>{"", "US $5.50", "US $8.00", "US $57.50"}));
}

struct OptionsCase {
  const char* item;
  const char* maxBid;
  const char* margin;
  const char* message;  // null: accepted
};

class OptionChecks : public testing::TestWithParam<OptionsCase> {};

TEST_P(OptionChecks, FirstFailureIsTheMessage) {
  const OptionsCase& c = GetParam();
  Bid bid;
  // Check looks at the item, then the maximum bid, then the margin, and returns the first failure,
  // so {"0", "abc", "0"} reports only the item.
  const char* message = BidOptions::Check(c.item, c.maxBid, c.margin, bid);
  if (c.message == nullptr) {
    EXPECT_EQ(message, nullptr) << message;
  } else {
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, c.message);
  }
}

// Fields differ in what they accept. Trailing text passes for the item ("123abc") but not for the
// bid ("12.5 ") or the margin ("12s"), while a leading space passes for both. A lone decimal comma
// gets its own message, but two commas, or a comma followed by more text, get the general one.
// Zero is a valid bid; inf, nan, empty and negative bids are not.
INSTANTIATE_TEST_SUITE_P(
    Dialog, OptionChecks,
    testing::Values(OptionsCase{"123", "12.5", "30", nullptr}, OptionsCase{"123abc", "0", "1", nullptr},
                    OptionsCase{"-1", " 12.5", " 45", nullptr}, OptionsCase{"0", "12.5", "30", BidOptions::kIllegalItem},
                    OptionsCase{"", "12.5", "30", BidOptions::kIllegalItem},
                    OptionsCase{"0", "abc", "0", BidOptions::kIllegalItem},
                    OptionsCase{"1", "12.5 ", "30", BidOptions::kIllegalMaxBid},
                    OptionsCase{"1", "12,5", "30", BidOptions::kMaxBidComma},
                    OptionsCase{"1", "1,2,5", "30", BidOptions::kIllegalMaxBid},
                    OptionsCase{"1", "12,5x", "30", BidOptions::kIllegalMaxBid},
                    OptionsCase{"1", "abc", "30", BidOptions::kIllegalMaxBid},
                    OptionsCase{"1", "inf", "30", BidOptions::kIllegalMaxBid},
                    OptionsCase{"1", "nan", "30", BidOptions::kIllegalMaxBid},
                    OptionsCase{"1", "", "30", BidOptions::kIllegalMaxBid},
                    OptionsCase{"1", "-0.01", "30", BidOptions::kIllegalMaxBid},
                    OptionsCase{"1", "1", "0", BidOptions::kIllegalMargin},
                    OptionsCase{"1", "1", "-5", BidOptions::kIllegalMargin},
                    OptionsCase{"1", "1", "abc", BidOptions::kIllegalMargin},
                    OptionsCase{"1", "1", "12s", BidOptions::kIllegalMargin}));

TEST(BidOptions, ValuesAreTakenAsTheyPass) {
  Bid bid;
  EXPECT_EQ(BidOptions::Check("-1", "12.5", "45", bid), nullptr);
  // "-1" passes and is stored as 4294967295, the largest unsigned 32-bit value, and Check writes
  // all three accepted values into the bid.
  EXPECT_EQ(bid.Item(), 4294967295u);
  EXPECT_EQ(bid.MaxBid(), 12.5f);
  EXPECT_EQ(bid.Margin(), 45);
}

}  // namespace

namespace {

TEST(ItemLink, FindsTheFirstItemLinkAnywhere) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> item;
  };
  // Anything may lie between ViewItem and &item=, even a newline or other parameters. The match is
  // case-sensitive, and the digits wrap modulo 2^32, so 4294967297 gives 1. "0000" gives 0 even
  // though SetItem refuses 0, and no digits or no ViewItem gives nullopt.
  for (const Case& c : {Case{"http://127.0.0.1:8480/ws/ViewItem?ViewItem&item=2000000005", 2000000005u},
                        Case{"see <a href=\"x/ViewItem?ViewItem&amp;cat=3&item=42\">this</a> now", 42u},
                        Case{"ViewItem&item=12 and ViewItem&item=34", 12u},
                        Case{"ViewItem\n&item=7", 7u},
                        Case{"ViewItem&item=0000", 0u},
                        Case{"ViewItem&item=4294967297", 1u},
                        Case{"http://site/item?&item=55", std::nullopt},
                        Case{"viewitem&item=5", std::nullopt},
                        Case{"ViewItem&item=", std::nullopt}, Case{"", std::nullopt}}) {
    EXPECT_EQ(ItemFromDroppedText(c.text), c.item) << c.text;
  }
}

}  // namespace

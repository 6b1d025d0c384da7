#pragma once

#include <string>

class Bid;

// The checks of the "Bid options" dialog, in their order: item number,
// maximum bid, margin. The bid takes each value as it passes.
namespace BidOptions {

constexpr const char* kCaption = "Incorrect bid parameters";
constexpr const char* kIllegalItem = "Illegal item number";
constexpr const char* kIllegalMaxBid = "Illegal maximum bid";
// A maximum bid with a decimal comma, as many locales write it.
constexpr const char* kMaxBidComma = "Illegal maximum bid: write it with a decimal point (12.50, not 12,50)";
constexpr const char* kIllegalMargin = "Illegal number of seconds";

// Null when all three pass; else the message of the first that fails.
const char* Check(const std::string& item, const std::string& maxBid, const std::string& margin,
                  Bid& bid);

// A number and nothing after it ("12.5"; not "12.5 ", "12,5" or ""); -1
// for anything else, which the bid refuses.
float ReadMaxBid(const std::string& text);
// Blanks, an optional minus sign, digits to the end; 0 for anything else.
int ReadMargin(const std::string& text);

// "Win up to N of this group": N from 1 to this.
constexpr int kMostGroupWins = 99;
constexpr const char* kIllegalGroupWins = "Illegal number of wins: from 1 to 99";
// Digits alone, within 1..kMostGroupWins; 0 for anything else.
int ReadGroupWins(const std::string& text);

// A typed group name as the bid keeps it: without blanks around it, control
// characters (a pasted line break) as blanks; "" for none.
std::string GroupName(const std::string& typed);

}  // namespace BidOptions

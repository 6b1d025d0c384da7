#pragma once

#include "site/ServerProfile.h"

#include <string>

class Bid;
class UserInterface;

// What became of a bid once its commit went: the site's reply tells where
// the profile's patterns recognise it, else the item page read just after.
// Plain functions; any thread.
namespace CommitOutcome {

enum class Reply { Accepted, Refused, Undecided };
// `reason`: the site's own words for a refusal (the pattern's group 1).
Reply JudgeReply(const ServerProfile::BidCommit& commit, const std::string& page, std::string& reason,
                 UserInterface& ui);

enum class Page { Leading, OutbidAtOnce, NotRecorded };
// The bid as its page showed it after the commit: the account's user id
// leads; or another leads at or above the maximum, which only a bid of
// ours could have pushed it to, or that beat ours at once; or neither.
Page JudgeByPage(const Bid& bid);

}  // namespace CommitOutcome

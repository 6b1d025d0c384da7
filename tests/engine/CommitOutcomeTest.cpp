/*
 * Runs CommitOutcome::JudgeReply over replies made to break a row's text, using the commit
 * patterns of the shipped USA profile, and checks both the verdict and the reason it writes back.
 * The expected reasons set the rules: runs of control bytes become one space with the ends
 * trimmed, and nothing left gives "no reason given". Entities are decoded to plain text, a refusal
 * outranks a confirmation, and long text is cut to 200 bytes plus "...".
 */
#include "engine/CommitOutcome.h"

#include "site/ServerList.h"
#include "support/RecordingUserInterface.h"

#include <gtest/gtest.h>

#include <string>

// The site's reason for a refusal goes into the row, the history, bids.xml
// and a notification as it came: a hostile or broken reply must give one
// line of visible text of a length a row can show, and nothing else.
TEST(CommitOutcome, ARefusalsReasonIsOneShortLineWhateverTheSiteSent) {
  ServerProfile profile;
  ASSERT_TRUE(ServerList(QUORREL_SHIPPED_SERVERS).LoadServerProfile("USA", profile));
  std::string accented;
  for (int i = 0; i < 5000; ++i) accented += "\xC3\xA9";  // é
  std::string shortAccented = "a";
  // "a" plus 99 two-byte é is 199 bytes. One more é would end at byte 201, past the 200-byte cut,
  // so it is left out whole rather than split.
  for (int i = 0; i < 99; ++i) shortAccented += "\xC3\xA9";
  const struct {
    const char* title;
    std::string reply;
    CommitOutcome::Reply judged;
    std::string reason;
  } cases[] = {
      {"plain", "<p>Bid refused: your bid is too low.</p>", CommitOutcome::Reply::Refused, "your bid is too low"},
      {"terminal controls", "<p>Bid refused: too\x1b[2J\r\n\tlow\x07\x7f.</p>", CommitOutcome::Reply::Refused,
       "too [2J low"},
      {"only controls", "<p>Bid refused: \x01\x02 \x1b.</p>", CommitOutcome::Reply::Refused, "no reason given"},
      {"10 KB", "<p>Bid refused: " + std::string(10'000, 'x') + ".</p>", CommitOutcome::Reply::Refused,
       std::string(200, 'x') + "..."},
      {"10 KB of UTF-8, cut between characters", "<p>Bid refused: a" + accented + ".</p>",
       CommitOutcome::Reply::Refused, shortAccented + "..."},
      {"not UTF-8 (shown as Latin-1)", "<p>Bid refused: zu niedrig \xE4\xFF.</p>", CommitOutcome::Reply::Refused,
       "zu niedrig \xE4\xFF"},
      {"markup, as text", "<p>Bid refused: &lt;b&gt;low&lt;/b&gt;.</p>", CommitOutcome::Reply::Refused, "<b>low</b>"},
      {"both patterns: the refusal", "<p>Bid confirmed.</p><p>Bid refused: your bid is too low.</p>",
       CommitOutcome::Reply::Refused, "your bid is too low"},
      {"accepted", "<p>Bid confirmed. High bidder: sniper.</p>", CommitOutcome::Reply::Accepted, ""},
      {"neither", "<p>Thank you.</p>", CommitOutcome::Reply::Undecided, ""},
  };
  for (const auto& c : cases) {
    RecordingUserInterface ui;
    // Starting from "stale" shows that every verdict sets the reason, Accepted and Undecided
    // included, which clear it to empty.
    std::string reason = "stale";
    EXPECT_EQ(CommitOutcome::JudgeReply(profile.bid_commit, c.reply, reason, ui), c.judged) << c.title;
    EXPECT_EQ(reason, c.reason) << c.title;
    EXPECT_TRUE(ui.Boxes().empty()) << c.title;
  }
}

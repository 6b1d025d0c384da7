/*
 * Checks that WriteSettings puts an options group and a UI group under an element already added to
 * the document, in a fixed CRLF layout, and that ReadSettings reads them back from a document
 * positioned on that element. The parameterised cases then pin the reading rules: which booleans
 * read as true, how loosely numbers and the window position are parsed, which time offsets are
 * taken, and that a missing group makes the read return false while the other group is still
 * applied.
 */
#include "store/ProgramSettings.h"

#include "store/XmlDocument.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// minimizeToTray and statusBarVisible are left at their defaults, so the expected text shows those
// defaults written as "true". The negative left edge is written as "-10" in the position list.
TEST(ProgramSettings, WrittenGroupsReadBackInTheExactLayout) {
  ProgramSettings s;
  s.loadAutomatically = false;
  s.checkUpdates = false;
  s.timeOffset = -5;
  s.windowRect = {-10, 20, 1300, 900};
  s.showState = 3;
  s.placementFlags = 2;
  s.toolbarVisible = false;
  XmlDocument document;
  document.AddElement("quorrel");
  WriteSettings(document, s);
  EXPECT_EQ(document.Text(),
            "<quorrel>\r\n<options>\r\n<load_automatically>false</load_automatically>\r\n"
            "<minimize_tray>true</minimize_tray>\r\n<check_updates>false</check_updates>\r\n"
            "<time_offset>-5</time_offset>\r\n</options>\r\n<UI>\r\n<window>\r\n"
            "<pos>-10, 20, 1300, 900</pos>\r\n<state>3</state>\r\n<flags>2</flags>\r\n</window>\r\n"
            "<statusbar>true</statusbar>\r\n<toolbar>false</toolbar>\r\n</UI>\r\n</quorrel>\r\n");

  // The text is reloaded and the root found first, so the read runs against parsed text rather
  // than the document that was just built.
  XmlDocument reread;
  ASSERT_TRUE(reread.SetText(document.Text()));
  ASSERT_TRUE(reread.FindElement("quorrel"));
  ProgramSettings loaded;
  ASSERT_TRUE(ReadSettings(reread, loaded));
  EXPECT_FALSE(loaded.loadAutomatically);
  EXPECT_TRUE(loaded.minimizeToTray);
  EXPECT_FALSE(loaded.checkUpdates);
  EXPECT_EQ(loaded.timeOffset, -5);
  EXPECT_EQ(loaded.windowRect, s.windowRect);
  EXPECT_EQ(loaded.showState, 3);
  EXPECT_EQ(loaded.placementFlags, 2);
  EXPECT_FALSE(loaded.toolbarVisible);
  EXPECT_TRUE(loaded.statusBarVisible);
}

// The expected return value and the field checks are kept apart because a read can return false
// and still have applied one of the groups.
struct ReadCase {
  const char* label;
  std::string content;  // inside <quorrel>
  bool ok;
  std::function<bool(const ProgramSettings&)> holds;
};

class ReadingRules : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadingRules, Apply) {
  XmlDocument document;
  ASSERT_TRUE(document.SetText("<quorrel>" + GetParam().content + "</quorrel>"));
  ASSERT_TRUE(document.FindElement("quorrel"));
  ProgramSettings s;
  EXPECT_EQ(ReadSettings(document, s), GetParam().ok);
  EXPECT_TRUE(GetParam().holds(s));
}

// An empty options element is enough for the read to succeed, so the window cases can expect true
// while testing only the UI group.
const std::string kOptions = "<options/>";

INSTANTIATE_TEST_SUITE_P(
    Files, ReadingRules,
    testing::Values(
        ReadCase{"only_exact_true",
                 "<options><load_automatically>True</load_automatically><minimize_tray> true"
                 "</minimize_tray><check_updates>true</check_updates></options>"
                 "<UI><toolbar>TRUE</toolbar><statusbar>false</statusbar></UI>",
                 true,
                 [](const ProgramSettings& s) {
                   // " true", "True" and "TRUE" all read as false, even where the default is true,
                   // as minimize_tray's is; only "true" itself reads as true.
                   return !s.loadAutomatically && !s.minimizeToTray && s.checkUpdates &&
                          !s.toolbarVisible && !s.statusBarVisible;
                 }},
        ReadCase{"pos_without_blanks", kOptions + "<UI><window><pos>10,20,300,400</pos></window></UI>", true,
                 [](const ProgramSettings& s) { return s.windowRect == std::array<int, 4>{10, 20, 300, 400}; }},
        ReadCase{"pos_two_numbers", kOptions + "<UI><window><pos>10, 20</pos></window></UI>", true,
                 [](const ProgramSettings& s) { return s.windowRect == std::array<int, 4>{10, 20, 750, 350}; }},
        ReadCase{"pos_spaced", kOptions + "<UI><window><pos> 1 ,2, \t3,  4</pos></window></UI>", true,
                 [](const ProgramSettings& s) { return s.windowRect == std::array<int, 4>{1, 100, 750, 350}; }},
        ReadCase{"lenient_numbers", "<options><time_offset> -5h</time_offset></options>"
                                    "<UI><window><state>2x</state><flags></flags></window></UI>",
                 true,
                 [](const ProgramSettings& s) {
                   // Parsing stops at the first byte that is not part of the number, so "2x" gives
                   // 2, " -5h" gives -5 and empty text gives 0.
                   return s.timeOffset == -5 && s.showState == 2 && s.placementFlags == 0;
                 }},
        ReadCase{"time_offset_of_a_day", "<options><time_offset>-24</time_offset></options>", false,
                 [](const ProgramSettings& s) { return s.timeOffset == -24; }},
        ReadCase{"time_offset_beyond_a_day_kept", "<options><time_offset>25</time_offset></options>", false,
                 [](const ProgramSettings& s) { return s.timeOffset == 0; }},
        ReadCase{"time_offset_absurd_kept", "<options><time_offset>-2000000000</time_offset></options>", false,
                 [](const ProgramSettings& s) { return s.timeOffset == 0; }},
        ReadCase{"missing_options_still_reads_ui",
                 "<UI><window><state>3</state></window><toolbar>false</toolbar></UI>", false,
                 [](const ProgramSettings& s) { return s.showState == 3 && !s.toolbarVisible; }},
        ReadCase{"missing_ui_still_reads_options",
                 "<options><check_updates>false</check_updates></options>", false,
                 [](const ProgramSettings& s) { return !s.checkUpdates && s.toolbarVisible; }}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.label; });

}  // namespace

#include "site/ErrorReport.h"

#include "support/RecordingUserInterface.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

namespace {

struct PageCase {
  const char* label;
  const char* page;
  const char* box;  // null: the report dialog opens
};

class ReportOf : public testing::TestWithParam<PageCase> {};

// Empty and site-down pages get a short box, whatever the cause; anything
// else opens the report with the cause and the page.
TEST_P(ReportOf, PageDecidesWhatIsShown) {
  RecordingUserInterface ui;
  ErrorReport report(ui);
  report.ReportSiteError("Can't find auction title.", "host", "/path", GetParam().page);
  if (GetParam().box != nullptr) {
    EXPECT_EQ(ui.Boxes(), std::vector<std::string>{GetParam().box});
    EXPECT_TRUE(ui.Reports().empty());
  } else {
    ASSERT_EQ(ui.Reports().size(), 1u);
    EXPECT_EQ(ui.Reports()[0].cause, "Can't find auction title.\nAt host/path");
    EXPECT_EQ(ui.Reports()[0].page, GetParam().page);
    EXPECT_TRUE(ui.Boxes().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ReportOf,
    testing::Values(PageCase{"empty", "", ErrorReport::kNoData},
                    PageCase{"maintenance", "<p>down for scheduled maintenance</p>", ErrorReport::kSiteDown},
                    PageCase{"unavailable", "Temporarily Unavailable", ErrorReport::kSiteDown},
                    PageCase{"unavailable_lower", "is temporarily unavailable.", ErrorReport::kSiteDown},
                    PageCase{"capitals", "SCHEDULED MAINTENANCE", nullptr},
                    PageCase{"changed_page", "<html>new layout</html>", nullptr}),
    [](const testing::TestParamInfo<PageCase>& info) { return info.param.label; });

// A page that came with an error status is told by that status, an empty
// one too (a box, not "no data"), naming the item with its title; the
// history's text is the status whatever was shown.
TEST(ErrorReport, AnErrorStatusGivesItsOwnCause) {
  const std::string cause = "The site answered 500 Internal Server Error";
  const std::string told = cause + "\nItem 7 (Pocket watch) at h/v?item=7";
  const struct {
    const char* page;
    std::string box;     // empty: the report opens
  } cases[] = {{"", told}, {"<h1>Oops</h1>", ""}, {"scheduled maintenance", ErrorReport::kSiteDown}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    RecordingUserInterface ui;
    ErrorReport report(ui);
    report.ReportErrorStatus(cause, "h", "/v?item=7", c.page, "Pocket watch");
    if (c.box.empty()) {
      ASSERT_EQ(ui.Reports().size(), 1u);
      EXPECT_EQ(ui.Reports()[0].cause, told);
      EXPECT_TRUE(ui.Boxes().empty());
    } else {
      EXPECT_EQ(ui.Boxes(), std::vector<std::string>{c.box});
      EXPECT_TRUE(ui.Reports().empty());
    }
    EXPECT_EQ(report.TakeLastText(), cause);
  }
}

// While one report is open, later failures wait and show one after
// another once it is closed, each naming its item and address; a page
// already waiting is not queued twice, nor is a second "down" box.
TEST(ErrorReport, OneAtATimeInTurn) {
  RecordingUserInterface ui;
  ErrorReport report(ui);
  bool failing = true;
  ui.whileReportOpen = [&] {
    if (!std::exchange(failing, false)) return;  // the first report only
    for (const char* item : {"2", "3", "3"}) {
      report.ReportSiteError("Can't find auction title.", "h", std::string("/v?item=") + item, "page");
    }
    report.ReportSiteError("x", "h", "/v?item=4", "scheduled maintenance");
    report.ReportSiteError("x", "h", "/v?item=5", "scheduled maintenance");
    EXPECT_EQ(ui.Reports().size(), 1u) << "nothing stacks on the open one";
  };
  report.ReportSiteError("Can't find auction title.", "h", "/v?item=1&x=y", "page");
  const auto reports = ui.Reports();
  ASSERT_EQ(reports.size(), 3u);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const std::string item = std::to_string(i + 1);
    EXPECT_EQ(reports[i].cause, "Can't find auction title.\nItem " + item + " at h/v?item=" + item +
                                    (i == 0 ? "&x=y" : ""));
  }
  EXPECT_EQ(ui.Boxes(), std::vector<std::string>{ErrorReport::kSiteDown});
  report.ReportSiteError("again", "h", "/v?item=1", "page");
  EXPECT_EQ(ui.Reports().size(), 4u) << "all closed: the next shows at once";
}

// A report closed after its owner has gone shows nothing more.
TEST(ErrorReport, WaitingReportsGoWithTheirOwner) {
  class Deferred : public RecordingUserInterface {
   public:
    void PostErrorReport(const std::string& cause, const std::string& page,
                         std::function<void()> closed) override {
      ShowErrorReport(cause, page);
      close = std::move(closed);
    }
    std::function<void()> close;
  } ui;
  {
    ErrorReport report(ui);
    report.ReportSiteError("first", "h", "/a", "page");
    report.ReportSiteError("second", "h", "/b", "page");
  }
  ASSERT_TRUE(ui.close);
  ui.close();
  EXPECT_EQ(ui.Reports().size(), 1u);
}

}  // namespace

// A report that could not be shown at all (the window failed to open)
// does not silence the ones after it.
TEST(ErrorReport, FailureToShowSilencesNothing) {
  class FailingOnce : public RecordingUserInterface {
   public:
    void PostErrorReport(const std::string& cause, const std::string& page,
                         std::function<void()> closed) override {
      if (failed_++ == 0) throw std::runtime_error("no window");
      RecordingUserInterface::PostErrorReport(cause, page, std::move(closed));
    }

   private:
    int failed_ = 0;
  } ui;
  ErrorReport report(ui);
  EXPECT_THROW(report.ReportSiteError("first", "h", "/p", "a page"), std::runtime_error);
  report.ReportSiteError("second", "h", "/p", "another page");
  ASSERT_EQ(ui.Reports().size(), 1u);
  EXPECT_EQ(ui.Reports()[0].cause, "second\nAt h/p");
}

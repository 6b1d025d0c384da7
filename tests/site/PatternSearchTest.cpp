#include "site/PatternSearch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

// A search ends within its budget of CPU time whatever the page does to the
// pattern, and says so; a sound page within the budget is read as ever.
TEST(PatternSearch, ASearchStopsAtItsBudget) {
  const std::string lazyRun = "<h1 class=\"title\">" + std::string(4 << 20, 'x');  // never closed
  const std::string nested = "Bidder: " + std::string(30000, 'a');
  const std::string tooLong = "The page took too long to search (more than 0.1 s) with the pattern\n";
  const struct {
    const char* pattern;
    std::string page;
    PatternResult result;
    std::string group1;
    std::string cause;
  } cases[] = {
      {R"(<h1 class="title">(.*?)</h1>)", "<h1 class=\"title\">Brass &amp; lamp</h1>", PatternResult::Match,
       "Brass & lamp", ""},
      {"Ends: (x)?", "Ends: ", PatternResult::Match, "", ""},
      {R"(<h1 class="title">(.*?)</h1>)", lazyRun, PatternResult::Failed, "",
       tooLong + R"(<h1 class="title">(.*?)</h1>)"},
      {"Bidder: (a*)*b", nested, PatternResult::Failed, "", tooLong + "Bidder: (a*)*b"},
      {"Item #(", "Item #1", PatternResult::Failed, "", ""},  // the caller names it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto start = std::chrono::steady_clock::now();
    const PatternFinding found = FindPattern(c.pattern, c.page, 100ms);
    // Wall time, for a loaded machine: far above the budget, far below a
    // search left to run.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(found.result, c.result);
    EXPECT_EQ(found.group1, c.group1);
    EXPECT_EQ(found.cause, c.cause);
  }
}

}  // namespace

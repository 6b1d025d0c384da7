/*
 * Runs one servers.xml pattern over a page under a CPU-time budget and turns the outcome into a
 * PatternFinding. FindPattern wraps the page in BudgetIterator, and each dereference charges a
 * Budget. The Budget throws OutOfTime once the thread's CPU clock passes its end, and FindPattern
 * catches that as a failure with a timing cause. ShowFinding turns a Failed finding into an error
 * box and copies a match's group. SearchPattern is FindPattern followed by ShowFinding.
 */
#include "site/PatternSearch.h"

#include "net/UserInterface.h"
#include "site/HtmlText.h"
#include "site/PlainCause.h"

#include <boost/regex.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>

#include <time.h>

namespace {

struct OutOfTime {};

std::chrono::nanoseconds ThreadCpuTime() {
  timespec now{};
  // Measures CPU time of the calling thread only, so time spent blocked or used by other threads
  // does not count.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Every character the matcher looks at costs a step; every so many steps
// the thread's CPU time is checked, and past the end the search is given up
// (an exception unwinds the matcher, which is built to be left that way).
class Budget {
 public:
  explicit Budget(std::chrono::nanoseconds allowed) : end_(ThreadCpuTime() + allowed) {}
  void Spend() {
    // A search can overrun its end by up to one interval of steps before the throw.
    if (--steps_ == 0) {
      steps_ = kStepsBetweenChecks;
      if (ThreadCpuTime() > end_) throw OutOfTime{};
    }
  }

 private:
  static constexpr std::uint32_t kStepsBetweenChecks = 1u << 16;
  std::uint32_t steps_ = kStepsBetweenChecks;
  std::chrono::nanoseconds end_;
};

// A pointer into the page that charges the budget for every look.
class BudgetIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  BudgetIterator() = default;
  BudgetIterator(const char* at, Budget* budget) : at_(at), budget_(budget) {}

  // Only dereferencing charges the budget, so the cost tracks characters examined rather than
  // iterator moves.
  reference operator*() const {
    budget_->Spend();
    return *at_;
  }
  reference operator[](difference_type n) const { return *(*this + n); }
  pointer operator->() const { return at_; }
  BudgetIterator& operator++() { ++at_; return *this; }
  BudgetIterator operator++(int) { BudgetIterator was = *this; ++at_; return was; }
  BudgetIterator& operator--() { --at_; return *this; }
  BudgetIterator operator--(int) { BudgetIterator was = *this; --at_; return was; }
  BudgetIterator& operator+=(difference_type n) { at_ += n; return *this; }
  BudgetIterator& operator-=(difference_type n) { at_ -= n; return *this; }
  friend BudgetIterator operator+(BudgetIterator i, difference_type n) { return i += n; }
  friend difference_type operator-(const BudgetIterator& a, const BudgetIterator& b) { return a.at_ - b.at_; }
  friend bool operator==(const BudgetIterator& a, const BudgetIterator& b) { return a.at_ == b.at_; }

  // Gives the plain pointer so the matched text can be copied without charging the budget.
  const char* Raw() const { return at_; }

 private:
  const char* at_ = nullptr;
  Budget* budget_ = nullptr;
};

std::string TooLong(std::chrono::nanoseconds budget, const std::string& pattern) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(budget).count();
  // Shown to one decimal, truncated: 2000 ms gives "2.0 s" and 2750 ms gives "2.7 s".
  return "The page took too long to search (more than " + std::to_string(ms / 1000) + "." +
         std::to_string(ms % 1000 / 100) + " s) with the pattern\n" + pattern;
}

}  // namespace

PatternFinding FindPattern(const std::string& pattern, const std::string& page,
                           std::chrono::nanoseconds budget) {
  PatternFinding finding;
  boost::regex expression;
  try {
    // A pattern that does not compile fails with an empty cause, which ShowFinding replaces with
    // the caller's message followed by the pattern.
    expression.assign(pattern);
  } catch (const std::exception&) {
    finding.result = PatternResult::Failed;
    return finding;
  }
  // The budget starts after compiling, so only the search itself is timed.
  Budget left(budget);
  try {
    const BudgetIterator begin(page.data(), &left), end(page.data() + page.size(), &left);
    boost::match_results<BudgetIterator> match;
    if (!boost::regex_search(begin, end, match, expression)) return finding;
    finding.result = PatternResult::Match;
    // A pattern without groups, or a first group that took no part in the match, leaves group1
    // empty.
    if (match.size() > 1 && match[1].matched) {
      // Compared, shown and sent as the page means it, not as it is escaped.
      finding.group1 = DecodeCharacterReferences(std::string(match[1].first.Raw(), match[1].second.Raw()));
    }
  } catch (const OutOfTime&) {
    finding = PatternFinding{PatternResult::Failed, {}, TooLong(budget, pattern)};
  } catch (const boost::regex_error& error) {
    // The library's own bound on a search's work says the same.
    finding = PatternFinding{PatternResult::Failed, {},
                             error.code() == boost::regex_constants::error_complexity ||
                                     error.code() == boost::regex_constants::error_stack
                                 ? TooLong(budget, pattern)
                                 : std::string()};
  } catch (const std::exception&) {
    finding = PatternFinding{PatternResult::Failed, {}, {}};
  }
  return finding;
}

PatternResult ShowFinding(const PatternFinding& finding, const std::string& pattern,
                          std::string& group1, UserInterface& ui, const char* failureMessage,
                          std::uint32_t item, const std::string& title) {
  if (finding.result == PatternResult::Failed) {
    // An empty cause means a compile or other library failure, so the caller's message names it,
    // with the pattern appended.
    const std::string text = finding.cause.empty() ? failureMessage + pattern : finding.cause;
    ui.ShowErrorBox(item == 0 ? text : text + "\n\n" + AuctionLine(item, title, text));
  } else if (finding.result == PatternResult::Match) {
    // group1 is written only on a match; on NoMatch or Failed the caller's value is left as it
    // was.
    group1 = finding.group1;
  }
  return finding.result;
}

PatternResult SearchPattern(const std::string& pattern, const std::string& page,
                            std::string& group1, UserInterface& ui,
                            const char* failureMessage, std::uint32_t item, const std::string& title) {
  return ShowFinding(FindPattern(pattern, page), pattern, group1, ui, failureMessage, item, title);
}

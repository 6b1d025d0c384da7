#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class UserInterface;

enum class PatternResult { Match, NoMatch, Failed };

// What one pattern found in one page.
struct PatternFinding {
  PatternResult result = PatternResult::NoMatch;
  // On a match, the first group's text with its HTML character references
  // decoded (empty when the pattern has no group).
  std::string group1;
  // Failed: why, for the user; empty when the pattern does not compile
  // (the caller names which pattern that was).
  std::string cause;
};

// How much of its thread's CPU time one pattern may spend on one page. A
// page made to take longer (a huge run the pattern scans again and again)
// fails its own read instead of holding the thread; the machine's load does
// not shorten it, as wall time would.
constexpr std::chrono::milliseconds kPatternBudget{2000};

// Compiles a pattern of servers.xml (Perl syntax, default flags: the dot
// matches line breaks) and searches it once anywhere in the page, within
// `budget`. Any thread; shows nothing.
PatternFinding FindPattern(const std::string& pattern, const std::string& page,
                           std::chrono::nanoseconds budget = kPatternBudget);

// FindPattern, its failure shown: an error box of `failureMessage`
// followed by the pattern for one that does not compile (or any other
// exception of the library), or the cause for a page that took too long;
// with an `item`, a line naming that auction below it.
PatternResult SearchPattern(const std::string& pattern, const std::string& page,
                            std::string& group1, UserInterface& ui,
                            const char* failureMessage, std::uint32_t item = 0, const std::string& title = {});
// The same for a search already made (on a page read's own thread).
PatternResult ShowFinding(const PatternFinding& finding, const std::string& pattern,
                          std::string& group1, UserInterface& ui, const char* failureMessage,
                          std::uint32_t item = 0, const std::string& title = {});

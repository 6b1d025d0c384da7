#pragma once

#include <memory>
#include <string>
#include <utility>

class UserInterface;

// Tells the user that a page did not match the patterns: a short box for an
// empty page or the site's maintenance page, the report dialog with the
// page for anything else. One at a time: while a report is open, later
// failures wait their turn and show one after another once it is closed
// (one each per page address, so that a page failing at every read does
// not pile up, and one box each, so that a site that is down says so once). It never waits for the user: the engine's thread reports,
// and the report shows on the user-interface thread.
//
// Any thread.
class ErrorReport {
 public:
  explicit ErrorReport(UserInterface& ui);
  ~ErrorReport();  // reports still waiting are dropped
  ErrorReport(const ErrorReport&) = delete;
  ErrorReport& operator=(const ErrorReport&) = delete;

  static constexpr const char* kNoData =
      "Ebay returned no data. Check that your connection is working or try again later.";
  static constexpr const char* kSiteDown = "Ebay is temporarily down. Please try again later.";

  // Returns at once. The report's cause names the item, its title when
  // known, and the page's address on a line of its own.
  void ReportSiteError(const std::string& cause, const std::string& host, const std::string& path,
                       const std::string& page, const std::string& title = {});
  // A page that came with an HTTP error status, `cause` saying which: as
  // ReportSiteError, but an empty page is no sign of a broken connection,
  // so its box gives the cause.
  void ReportErrorStatus(const std::string& cause, const std::string& host, const std::string& path,
                         const std::string& page, const std::string& title = {});

  // The text of the latest failure since the last call, whether shown or
  // waiting, for the caller's own record: only where one thread uses this
  // instance.
  std::string TakeLastText() { return std::exchange(last_, {}); }

  struct Queue;

 private:
  void Report(const std::string& cause, const std::string& host, const std::string& path,
              const std::string& page, const std::string& title, bool errorStatus);

  std::string last_;
  // Shared with the closing of a report, which may come after this is gone.
  std::shared_ptr<Queue> queue_;
};

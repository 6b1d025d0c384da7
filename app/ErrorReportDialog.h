#pragma once

#include <wx/dialog.h>

#include <cstddef>
#include <string>

// "Quorrel - Uh, oh!": a page did not match the patterns. Shows the cause
// and the page as received, so that the user can see what the site sent.
class ErrorReportDialog : public wxDialog {
 public:
  enum Ids { kDialogId = 213, kIconId = 1020, kLogId = 1015, kCauseId = 1016, kEmailId = 1017, kPageLinkId = 1018 };
  // GTK lays out a line in time that grows faster than its length (a
  // 16 KB line held the window 20 s): the Log shows at most this much of
  // the page, its lines broken at this length.
  static constexpr std::size_t kShownBytes = 64 * 1024;
  static constexpr std::size_t kLineLength = 500;
  // Where a page the Log cannot show whole is saved, for the report's link
  // (the logs folder, ending with a separator); none: not saved.
  static void SetPageFolder(const std::string& folder);
  static constexpr const char* kPageFileName = "report-page.html";

  ErrorReportDialog(wxWindow* parent, const std::string& cause, const std::string& page);

  int ShowModal() override;  // sounds the exclamation beep first
};

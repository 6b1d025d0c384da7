/*
 * Builds the dialog shown when a site page could not be read. The cause and the page as received
 * go into read-only text controls, each passed through VisibleText first. BoundedView limits the
 * Log to kShownBytes and breaks lines longer than kLineLength. When it cut anything and
 * SetPageFolder has named a folder, the whole page is written there and linked below the Log. So
 * SetPageFolder has to be called before a dialog is built for that link to appear.
 */
#include "app/ErrorReportDialog.h"

#include "app/HyperLink.h"
#include "app/WxText.h"
#include "store/AtomicFile.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

namespace {
// Shared by every dialog built afterwards; left empty, no page file is written and no link is
// offered.
std::string pageFolder;

// The Log's text: bounded, and no line longer than GTK lays out at once.
wxString BoundedView(const std::string& page, bool& cut) {
  // Set here for a byte cut; the loop below also sets it when it breaks a long line, so either one
  // leads to saving the page.
  cut = page.size() > ErrorReportDialog::kShownBytes;
  const wxString text = VisibleText(cut ? page.substr(0, ErrorReportDialog::kShownBytes) : page);
  wxString shown;
  // Room for one inserted newline per kLineLength characters, plus the closing note.
  shown.reserve(text.length() + text.length() / ErrorReportDialog::kLineLength + 64);
  std::size_t run = 0;
  for (const wxUniChar c : text) {
    if (c == '\n') {
      run = 0;
    } else if (++run > ErrorReportDialog::kLineLength) {
      // For example, a 1200-character line gets breaks before its 501st and 1001st characters. run
      // restarts at 1 because the current character opens the new line.
      shown += '\n';
      run = 1;
      cut = true;
    }
    shown += c;
  }
  // Tested on the page's size rather than on cut: a page cut only by line breaks is whole and gets
  // no note.
  if (page.size() > ErrorReportDialog::kShownBytes) {
    shown += wxString::Format("\n[... the page goes on: %zu bytes in all]", page.size());
  }
  return shown;
}
}  // namespace

void ErrorReportDialog::SetPageFolder(const std::string& folder) { pageFolder = folder; }

ErrorReportDialog::ErrorReportDialog(wxWindow* parent, const std::string& cause,
                                     const std::string& page)
    : wxDialog(parent, kDialogId, "Quorrel - Uh, oh!", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxStaticBitmap(this, kIconId, wxArtProvider::GetBitmap(wxART_WARNING, wxART_MESSAGE_BOX)),
           0, wxALL, 10);
  auto* message = new wxStaticText(
      this, wxID_ANY,
      "Quorrel could not read this page of the site. The site may have changed how its pages look "
      "(servers.xml then needs new patterns), or it may have sent an error page instead.\n\nThe cause, "
      "the auction and its address, and the page as it came are below.");
  message->Wrap(FromDIP(440));
  top->Add(message, 1, wxALL, 10);

  // The pages this report exists for are often not text at all: a text
  // control refuses such text whole, so every byte is shown visibly.
  auto* causeText = new wxTextCtrl(this, kCauseId, VisibleText(cause), wxDefaultPosition,
                                   wxSize(-1, 48), wxTE_MULTILINE | wxTE_READONLY);
  bool cut = false;
  auto* logText = new wxTextCtrl(this, kLogId, BoundedView(page, cut), wxDefaultPosition, wxSize(520, 220),
                                 wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL);
  // What the Log leaves out or breaks up is kept whole, as received.
  HyperLink* pageLink = nullptr;
  if (cut && !pageFolder.empty()) {
    const std::string path = pageFolder + kPageFileName;
    // If the write fails, the dialog still opens, only without the link.
    if (WriteFileAtomically(path, page, FileAccess::OwnerOnly)) {
      pageLink = new HyperLink(this, kPageLinkId, "The whole page as received: " + FromSite(path),
                               "file://" + FromSite(path));
    }
  }

  auto* email = new wxButton(this, kEmailId, "Email report");
  email->Disable();  // nothing is composed or sent
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(email, 0, wxRIGHT, 8);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  buttons->Add(ok);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(top, 0, wxEXPAND);
  column->Add(new wxStaticText(this, wxID_ANY, "Cause:"), 0, wxLEFT | wxRIGHT, 10);
  column->Add(causeText, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  column->Add(new wxStaticText(this, wxID_ANY, "Log:"), 0, wxLEFT | wxRIGHT, 10);
  column->Add(logText, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  if (pageLink != nullptr) column->Add(pageLink, 0, wxLEFT | wxRIGHT, 10);
  column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
  SetSizerAndFit(column);
  // Enter and Escape both close it, whichever control has the focus.
  ok->SetDefault();
  ok->SetFocus();
  SetAffirmativeId(wxID_OK);
  SetEscapeId(wxID_OK);
  CentreOnParent();
}

int ErrorReportDialog::ShowModal() {
  // Sounded before the base class's ShowModal, which blocks until the dialog closes.
  wxBell();
  return wxDialog::ShowModal();
}

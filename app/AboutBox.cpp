/*
 * Builds the modal About dialog. It shows the program's name and the version from VersionInfo,
 * with any non-release build type. It then gives a short notice, the folders DataPaths reports,
 * and two links. Nested sizers lay the widgets out, and the dialog sizes itself to them once, in
 * the constructor.
 */
#include "app/AboutBox.h"

#include "app/Artwork.h"
#include "app/HyperLink.h"
#include "net/VersionInfo.h"
#include "site/DataPaths.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

const char* const AboutBox::kHomePage = QUORREL_HOMEPAGE;
// Adjacent string literals join at compile time, so the support address is the home page address
// followed by "support".
const char* const AboutBox::kSupportPage = QUORREL_HOMEPAGE "support";

namespace {

// In portable mode only the data folder is shown, marked "(portable)"; otherwise a second line
// names the settings folder. Both paths arrive as UTF-8 bytes and are converted for display.
wxString FilesText(const DataPaths& paths) {
  if (paths.Portable()) return "Your files: " + wxString::FromUTF8(paths.DataFolder()) + " (portable)";
  return "Your files: " + wxString::FromUTF8(paths.DataFolder()) +
         "\nSettings: " + wxString::FromUTF8(paths.ConfigFolder());
}

}  // namespace

AboutBox::AboutBox(wxWindow* parent, const VersionInfo& version, const DataPaths& paths)
    : wxDialog(parent, kDialogId, "About Quorrel") {
  auto* name = new wxStaticText(this, wxID_ANY, "Quorrel");
  name->SetFont(name->GetFont().Bold().Larger());
  // One version, the one --version and the package give; the build type
  // only where it is not a release.
  wxString versionText = "Version " + wxString::FromUTF8(version.VersionText());
  if (!version.specialBuild.empty() && version.specialBuild != "Release") {
    versionText += " (" + wxString::FromUTF8(version.specialBuild) + ")";
  }
  auto* versionLine = new wxStaticText(this, kVersionId, versionText);
  auto* notice = new wxStaticText(this, wxID_ANY,
                                  "A desktop auction sniper: it places your bid in the last seconds.\n"
                                  "Built on wxWidgets, libcurl and Boost.Regex.");

  auto* files = new wxStaticText(this, kFilesId, FilesText(paths));

  // Two columns with 4 pixels between rows and 8 between columns; each label sits left of a link
  // whose text is its own address.
  auto* links = new wxFlexGridSizer(2, 4, 8);
  links->Add(new wxStaticText(this, wxID_ANY, "Home page:"));
  links->Add(new HyperLink(this, kHomeLinkId, kHomePage, kHomePage));
  links->Add(new wxStaticText(this, wxID_ANY, "Support:"));
  links->Add(new HyperLink(this, kSupportLinkId, kSupportPage, kSupportPage));

  auto* text = new wxBoxSizer(wxVERTICAL);
  text->Add(name, 0, wxBOTTOM, 4);
  text->Add(versionLine, 0, wxBOTTOM, 8);
  text->Add(notice, 0, wxBOTTOM, 8);
  text->Add(files, 0, wxBOTTOM, 8);
  text->Add(links);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  // Only the text column has proportion 1, so any extra width goes to the text, not the picture.
  top->Add(new wxStaticBitmap(this, wxID_ANY, Artwork::Picture()), 0, wxALL, 10);
  top->Add(text, 1, wxALL, 10);
  auto* close = new wxButton(this, wxID_OK, "Close");
  close->SetDefault();
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(top, 0, wxEXPAND);
  column->Add(close, 0, wxALIGN_RIGHT | wxALL, 10);
  // The dialog is sized to its contents here once; nothing grows it later.
  SetSizerAndFit(column);
  // Escape ends the dialog just as Close does, with wxID_OK; SetDefault lets Enter press Close
  // too.
  SetEscapeId(wxID_OK);
  CentreOnParent();
}

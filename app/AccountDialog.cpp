/*
 * Shows the user's site account on a working copy of Account, edits it, and can check it against
 * the site on a worker thread. The constructor fills the fields from the copy and lists locations
 * from ServerList, and any later edit drops the status back to Unverified. ApplyFields moves the
 * fields into the copy, both on OK and before a check. Verify starts a thread that shares a
 * Verification record with the dialog. The answer comes back through wxTheApp->CallAfter and is
 * dropped if the check was abandoned, the dialog is gone, or the status left Checking meanwhile.
 */
#include "app/AccountDialog.h"

#include "app/DialogStart.h"
#include "app/HyperLink.h"
#include "engine/PostingUserInterface.h"
#include "app/WxText.h"
#include "site/FileUrl.h"
#include "site/ServerList.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// Caps in characters, both on typing and in ApplyFields; the password shares the user id's cap.
constexpr std::size_t kUserIdLength = 127;
constexpr std::size_t kLocationLength = 254;
}  // namespace

AccountDialog::AccountDialog(wxWindow* parent, const Account& account, const ServerList& servers,
                             HttpClient& client, UserInterface& ui, const std::string& logsFolder)
    : wxDialog(parent, kDialogId, "Ebay account info"),
      working_(account),
      servers_(servers),
      client_(client),
      ui_(ui),
      logsFolder_(logsFolder) {
  // Taken before the fields are filled, because SetStatus(Unverified) below clears the verified
  // flag in the working copy.
  const bool wasVerified = account.IsVerified();

  auto* info = new wxStaticBoxSizer(wxVERTICAL, this, "Ebay account information");
  auto* intro = new wxStaticText(info->GetStaticBox(), wxID_ANY,
                                 "Quorrel needs your Ebay account information to place bids on your "
                                 "behalf.");
  intro->Wrap(FromDIP(380));
  info->Add(intro, 0, wxALL, 6);
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  grid->AddGrowableCol(1);
  userId_ = new wxTextCtrl(info->GetStaticBox(), kUserId);
  userId_->SetMaxLength(kUserIdLength);
  password_ = new wxTextCtrl(info->GetStaticBox(), kPasswordId, {}, wxDefaultPosition,
                             wxDefaultSize, wxTE_PASSWORD);
  password_->SetMaxLength(kUserIdLength);
  location_ = new wxComboBox(info->GetStaticBox(), kLocationId, {}, wxDefaultPosition,
                             wxDefaultSize, 0, nullptr, wxCB_DROPDOWN);
  location_->SetMaxLength(kLocationLength);
  grid->Add(new wxStaticText(info->GetStaticBox(), wxID_ANY, "Ebay username:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(userId_, 1, wxEXPAND);
  grid->Add(new wxStaticText(info->GetStaticBox(), wxID_ANY, "Ebay password:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(password_, 1, wxEXPAND);
  grid->Add(new wxStaticText(info->GetStaticBox(), wxID_ANY, "Location:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(location_, 1, wxEXPAND);
  info->Add(grid, 0, wxEXPAND | wxALL, 6);
  passwordPlace_ = new wxStaticText(info->GetStaticBox(), kPasswordPlaceId, kKeptInFile);
  passwordPlace_->Wrap(FromDIP(380));
  info->Add(passwordPlace_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);
  auto* remove = new wxButton(info->GetStaticBox(), kRemoveId, "Remove account");
  info->Add(remove, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);

  auto* check = new wxStaticBoxSizer(wxVERTICAL, this, "Verification");
  auto* explain = new wxStaticText(check->GetStaticBox(), wxID_ANY,
                                   "Verifying your account with Ebay will check that your account "
                                   "information is correct.");
  explain->Wrap(FromDIP(380));
  check->Add(explain, 0, wxALL, 6);
  auto* verify = new wxButton(check->GetStaticBox(), kVerifyId, "Verify account with Ebay");
  check->Add(verify, 0, wxALL, 6);
  auto* statusRow = new wxBoxSizer(wxHORIZONTAL);
  statusRow->Add(new wxStaticText(check->GetStaticBox(), wxID_ANY, "Account status:"), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  // The link and the plain label share one place in the status row; SetStatus shows exactly one of
  // them. The link opens account.html in the logs folder as a file URL.
  failedLink_ = new HyperLink(check->GetStaticBox(), kFailedLinkId, "Failed",
                              wxString::FromUTF8(FileUrl(logsFolder_ + "account.html")));
  statusText_ = new wxStaticText(check->GetStaticBox(), kStatusId, "");
  statusRow->Add(failedLink_, 0, wxALIGN_CENTER_VERTICAL);
  statusRow->Add(statusText_, 1, wxALIGN_CENTER_VERTICAL);
  check->Add(statusRow, 0, wxEXPAND | wxALL, 6);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(info, 0, wxEXPAND | wxALL, 8);
  column->Add(check, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  column->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizer(column);
  // A width floor of 420 pixels; -1 leaves the height to Fit.
  SetMinSize(wxSize(420, -1));
  Fit();

  // The names are stored in the member so that ApplyFields can hand back a listed spelling byte
  // for byte.
  std::vector<std::string>& names = locationNames_;
  servers_.ListServerNames(names);
  // The first entry is the default; with no names at all nothing is selected and the box starts
  // empty.
  int selected = names.empty() ? wxNOT_FOUND : 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    location_->Append(FromSite(names[i]));
    if (names[i] == working_.Profile().name) selected = static_cast<int>(i);  // the last equal one
  }
  if (selected != wxNOT_FOUND) location_->SetSelection(selected);
  // ChangeValue sends no wxEVT_TEXT, and the edit handlers are bound only further down.
  userId_->ChangeValue(FromSite(working_.UserId()));
  password_->ChangeValue(FromSite(working_.Password()));
  // Filling the fields counts as a change; a verified account stays so.
  SetStatus(AccountStatus::Unverified);
  if (wasVerified) SetStatus(AccountStatus::Verified);

  // Each user edit clears the working copy's verified flag through SetStatus, so ApplyFields then
  // takes the fields in.
  const auto edited = [this](wxCommandEvent&) { SetStatus(AccountStatus::Unverified); };
  userId_->Bind(wxEVT_TEXT, edited);
  password_->Bind(wxEVT_TEXT, edited);
  location_->Bind(wxEVT_COMBOBOX, edited);  // typing into the box does not count
  verify->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Verify(); });
  // SetValue, not ChangeValue, so the emptying fires wxEVT_TEXT and counts as an edit.
  remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    userId_->SetValue({});
    password_->SetValue({});
  });
  // OK closes only when ApplyFields succeeds; after the server message the dialog stays open.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (ApplyFields()) EndModal(wxID_OK);
  }, wxID_OK);

  CentreOnParent();
  StartDialogAt(*this, userId_);
}

// SetLabel replaces the wrapped text, so the wrap is applied again; Fit lets the dialog grow for
// the longest of the three texts.
void AccountDialog::ShowPasswordPlace(PasswordPlace place) {
  passwordPlace_->SetLabel(place == PasswordPlace::Keyring ? kKeptInKeyring
                           : place == PasswordPlace::File  ? kKeptInFile
                                                           : kKeptUntilEnd);
  passwordPlace_->Wrap(FromDIP(380));
  Layout();
  Fit();
}

// Keeps the copy's verified flag in step with what is shown: only Verified sets it. Layout reflows
// the row, since the link and the label differ in width.
void AccountDialog::SetStatus(AccountStatus status) {
  status_ = status;
  working_.SetVerified(status == AccountStatus::Verified);
  const bool failed = status == AccountStatus::Failed;
  failedLink_->Show(failed);
  statusText_->Show(!failed);
  if (!failed) statusText_->SetLabel(AccountStatusText(status));
  Layout();
}

bool AccountDialog::ApplyFields() {
  // Verified holds only while nothing was edited, so the copy already matches the fields.
  if (working_.IsVerified()) return true;
  // Texts left as they were shown go back as the bytes they came from.
  const auto field = [](const wxString& value, const std::string& shownFrom, std::size_t length) {
    // An edited value is cut to `length` characters before ToBytes.
    return value == FromSite(shownFrom) ? shownFrom : ToBytes(value.Left(length));
  };
  const std::string userId = field(userId_->GetValue(), working_.UserId(), kUserIdLength);
  const std::string password = field(password_->GetValue(), working_.Password(), kUserIdLength);
  // Shown text is matched against the listed names; a match gives the listed spelling, else the
  // typed text as bytes. If two names show the same, the later one wins.
  const wxString shownLocation = location_->GetValue().Left(kLocationLength);
  std::string location = ToBytes(shownLocation);
  for (const std::string& name : locationNames_) {
    if (shownLocation == FromSite(name)) location = name;
  }
  // When SetAccount refuses, the user is pointed to servers.xml and the caller keeps the fields as
  // they are.
  if (working_.SetAccount(servers_, userId, password, location)) return true;
  wxMessageBox(kServerError, kServerErrorCaption, wxOK | wxICON_INFORMATION, this);
  return false;
}

// Shared through shared_ptr by the dialog and one worker thread, so it lives until both have let
// go. abandon is atomic because both threads touch it. dialogGone is read only inside the
// CallAfter body.
struct AccountDialog::Verification {
  explicit Verification(UserInterface& ui) : postingUi(ui) {}
  PostingUserInterface postingUi;  // nothing on its thread waits for a box
  std::atomic<bool> abandon{false};
  bool dialogGone = false;  // user-interface thread only
  std::thread thread;
};

// The record is marked before the join. A result already queued by CallAfter then finds dialogGone
// set and does not call Verified. The join keeps the worker from outliving the dialog it captured.
AccountDialog::~AccountDialog() {
  if (!verification_) return;
  verification_->dialogGone = true;
  verification_->abandon = true;
  if (verification_->thread.joinable()) verification_->thread.join();
}

void AccountDialog::Verify() {
  // A second click while checking does nothing; if ApplyFields fails, the status is left as it
  // was.
  if (status_ == AccountStatus::Checking) return;
  if (!ApplyFields()) return;
  SetStatus(AccountStatus::Checking);
  // A finished thread is still joinable, so this also runs after an earlier answer arrived; the
  // record is replaced only after the join.
  if (verification_ && verification_->thread.joinable()) {
    // The answer for the fields as they were is no longer wanted.
    verification_->abandon = true;
    verification_->thread.join();
  }
  auto verification = std::make_shared<Verification>(ui_);
  verification_ = verification;
  // The worker gets copies of the account and the logs folder, so later edits cannot reach it. The
  // client is taken by reference and used only until a join here or in the destructor.
  verification->thread = std::thread([this, verification, account = working_, &client = client_,
                                      logs = logsFolder_] {
    ExchangeOptions options;
    // The worker never blocks on a box the user-interface thread would have to show while it may
    // be joining.
    options.waitForBox = false;
    options.abandon = &verification->abandon;
    const AccountStatus status = VerifyAccount(client, verification->postingUi, account, logs, options);
    // An abandoned check, or an application already shut down, posts nothing.
    if (verification->abandon || wxTheApp == nullptr) return;
    wxTheApp->CallAfter([this, verification, status] {
      if (!verification->dialogGone) Verified(status);
    });
  });
}

void AccountDialog::Verified(AccountStatus status) {
  // Edited meanwhile: the answer was for other fields.
  if (status_ != AccountStatus::Checking) return;
  SetStatus(status);
}

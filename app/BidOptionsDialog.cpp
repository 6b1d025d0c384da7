/*
 * Builds the "Bid options" dialog around a copy of the bid. The constructor fills the edits from
 * that copy and lays out a label-and-edit grid with a "Win up to" row. One handler keeps the wins
 * spinner in step with the group name, and another checks the fields on OK. On OK, the texts and
 * the copy go to BidOptions::Check. When it refuses, a message box shows and the dialog stays
 * open. When it accepts, the group and its wins are written into the copy, which GetBid returns
 * once the modal loop ends.
 */
#include "app/BidOptionsDialog.h"

#include "app/DialogStart.h"
#include "app/WxText.h"
#include "bids/BidOptions.h"
#include "store/TextNumbers.h"

#include <algorithm>

#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

BidOptionsDialog::BidOptionsDialog(wxWindow* parent, const Bid& bid,
                                   const std::map<std::string, std::int32_t>& groups)
    : wxDialog(parent, wxID_ANY, "Bid options"), bid_(bid) {
  item_ = new wxTextCtrl(this, kItemId, std::to_string(bid_.Item()));
  maxBid_ = new wxTextCtrl(this, kMaxBidId, FormatTwoDecimals(bid_.MaxBid()));
  margin_ = new wxTextCtrl(this, kMarginId, std::to_string(bid_.Margin()));
  wxArrayString choices;
  // The choices come in the map's key order, which sorts them by name, not by how often each group
  // is used.
  for (const auto& [name, wins] : groups) choices.Add(FromSite(name));
  group_ = new wxComboBox(this, kGroupId, FromSite(bid_.group), wxDefaultPosition, wxDefaultSize, choices);
  group_->SetToolTip("Bids of one group stop when enough of them are won; empty for none");
  // GTK's combo box asks for hardly more than its button: as wide as the
  // edits, so that a name shows.
  group_->SetMinSize(wxSize(std::max(group_->GetBestSize().x, item_->GetBestSize().x), -1));
  // GTK leaves the keyboard on the box's arrow once its list closes, where
  // Return opens the list again instead of pressing OK: give it back to the
  // text, once GTK has done with the focus.
  group_->Bind(wxEVT_COMBOBOX_CLOSEUP, [this](wxCommandEvent& event) {
    event.Skip();
    CallAfter([this] {
      group_->SetFocus();
      group_->SetInsertionPointEnd();
    });
  });
  // Two columns with gaps of 6 and 8 pixels; only column 1, the edits, widens with the dialog.
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  grid->AddGrowableCol(1);
  for (auto [label, edit] : {std::pair<const char*, wxWindow*>{"Item number:", item_}, {"Maximum bid:", maxBid_},
                             {"Margin:", margin_}, {"Group:", group_}}) {
    grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(edit, 1, wxEXPAND);
  }
  // The spinner's range runs from 1 to BidOptions::kMostGroupWins. A bid whose groupWins is 0 or
  // below starts at 1.
  groupWins_ = new wxSpinCtrl(this, kGroupWinsId, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                              1, BidOptions::kMostGroupWins, std::max<std::int32_t>(1, bid_.groupWins));
  groupWins_->SetToolTip("Once this many bids of the group are won, the rest are cancelled");
  auto* wins = new wxBoxSizer(wxHORIZONTAL);
  wins->Add(new wxStaticText(this, wxID_ANY, "Win up to"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  wins->Add(groupWins_, 0, wxALIGN_CENTER_VERTICAL);
  wins->Add(new wxStaticText(this, wxID_ANY, "of this group"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
  // The empty cell fills the label column, so the wins row sits under the edits.
  grid->AddSpacer(0);
  grid->Add(wins, 0);
  // A group named is the group as it stands; no group, nothing to win.
  const auto groupChanged = [this, groups] {
    const std::string name = BidOptions::GroupName(ToBytes(group_->GetValue()));
    const auto found = groups.find(name);
    if (found != groups.end()) groupWins_->SetValue(found->second);
    groupWins_->Enable(!name.empty());
  };
  group_->Bind(wxEVT_TEXT, [groupChanged](wxCommandEvent&) { groupChanged(); });
  group_->Bind(wxEVT_COMBOBOX, [groupChanged](wxCommandEvent&) { groupChanged(); });
  // The handlers were bound after the box got its first value, so the starting enable state is set
  // here.
  groupWins_->Enable(!bid_.group.empty());
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(grid, 0, wxEXPAND | wxALL, 10);
  column->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(column);
  CentreOnParent();
  StartDialogAt(*this, item_);

  // Bound to wxID_OK only, and without Skip, so wxDialog's own OK handling never ends the dialog
  // on a refusal. Cancel keeps its default behaviour.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    const char* refusal = BidOptions::Check(ToBytes(item_->GetValue()), ToBytes(maxBid_->GetValue()),
                                            ToBytes(margin_->GetValue()), bid_);
    if (refusal == nullptr) {
      bid_.group = BidOptions::GroupName(ToBytes(group_->GetValue()));
      // With no group, groupWins goes back to 1 whatever the spinner shows.
      bid_.groupWins = bid_.group.empty() ? 1 : groupWins_->GetValue();
      EndModal(wxID_OK);
      return;
    }
    wxMessageBox(refusal, BidOptions::kCaption, wxOK | wxICON_EXCLAMATION);
  }, wxID_OK);
}

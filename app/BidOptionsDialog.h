#pragma once

#include "bids/Bid.h"

#include <wx/dialog.h>

#include <cstdint>
#include <map>
#include <string>

class wxComboBox;
class wxSpinCtrl;
class wxTextCtrl;

// "Bid options": a bid's item number, maximum bid and margin, checked on OK
// in that order (the dialog stays open on the first that fails), and its
// group, typed or chosen among `groups` (empty for none), with "Win up to N
// of this group", which an existing group offers as it stands.
class BidOptionsDialog : public wxDialog {
 public:
  enum Ids { kItemId = 1000, kMaxBidId = 1001, kMarginId = 1002, kGroupId = 1003, kGroupWinsId = 1004 };

  // `groups`: the list's groups and the wins each may have.
  BidOptionsDialog(wxWindow* parent, const Bid& bid, const std::map<std::string, std::int32_t>& groups = {});
  const Bid& GetBid() const { return bid_; }

 private:
  Bid bid_;
  wxTextCtrl* item_;
  wxTextCtrl* maxBid_;
  wxTextCtrl* margin_;
  wxComboBox* group_;
  wxSpinCtrl* groupWins_;
};

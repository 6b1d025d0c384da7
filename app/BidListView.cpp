/*
 * A virtual report list that shows bids from the engine's latest snapshot and turns the user's
 * commands into calls on an EngineLink. The link is the embedded one unless a maker supplies
 * another, and it is loaded first. Its account answer decides when the engine starts and which
 * error boxes follow. Engine changes may arrive on any thread as EngineChanged, which queues at
 * most one ShowSnapshot at a time. That call swaps in the shared snapshot, sets the row count and
 * carries the selection over by bid id. Row callbacks read the current snapshot; edits go back to
 * the link by id.
 */
#include "app/BidListView.h"

#include "app/AccountDialog.h"
#include "app/Artwork.h"
#include "app/BidOptionsDialog.h"
#include "app/EmbeddedEngineLink.h"
#include "app/HistoryDialog.h"
#include "app/ItemDropTarget.h"
#include "app/Services.h"
#include "app/WxText.h"
#include "bids/BidColumns.h"
#include "bids/ItemLink.h"
#include "site/ItemPageReader.h"

#include <wx/msgdlg.h>
#include <wx/utils.h>


#include <algorithm>
#include <vector>

// Static, so shared by every list in the process: only the first one created may ask for an
// incomplete account at start.
bool BidListView::firstCreation_ = true;

BidListView::BidListView(wxWindow* parent, Services& services, const EngineLinkMaker& makeLink)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_SUNKEN),
      services_(services),
      snapshot_(std::make_shared<const EngineSnapshot>()) {
  // With no maker, or a maker that returns nothing, the embedded link is used.
  if (makeLink) link_ = makeLink(*this);
  if (!link_) link_ = std::make_unique<EmbeddedEngineLink>(services_, *this);

  // AssignImageList gives the images to the control, which then owns them.
  AssignImageList(Artwork::MakeRowImages(), wxIMAGE_LIST_SMALL);
  for (int i = 0; i < BidColumns::kCount; ++i) {
    const BidColumns::Column& column = BidColumns::At(i);
    AppendColumn(column.header, column.rightAligned ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT,
                 column.width);
  }
  // ApplyLayout ends in SetSort, which calls the link, so the link must exist before this line.
  ApplyLayout(ListLayout());

  // SortOrder works out the new order from the clicked column; going through SetSort keeps the
  // header arrow and the link in step.
  Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& event) {
    SortOrder clicked = sort_;
    clicked.ColumnClicked(event.GetColumn());
    SetSort(clicked.Column(), clicked.Order());
  });
  // Activation selects just that row before its bid is edited.
  Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& event) {
    SelectOnly(event.GetIndex());
    EditRow(event.GetIndex());
  });
}

// The link goes first, while this window is whole: the keyring's last
// answer and the engine's last wake-up may still call it.
BidListView::~BidListView() { link_.reset(); }

// Pending calls go with the window.
void BidListView::BidEventHappened(const BidEvent& event) {
  // The event is copied into the lambda. onBidEvent is checked when the call runs on the
  // user-interface thread, not when it is queued.
  CallAfter([this, event] {
    if (onBidEvent) onBidEvent(event);
  });
}

void BidListView::ReplaceLink(const EngineLinkMaker& makeLink) {
  // The old link is destroyed before the new one is made, so the two never exist together.
  link_.reset();
  if (makeLink) link_ = makeLink(*this);
  if (!link_) link_ = std::make_unique<EmbeddedEngineLink>(services_, *this);
  LoadLink();
}

void BidListView::LoadLink() {
  EngineLink::AccountStart start;
  // A true result from Load means start already holds the account. Otherwise the callback delivers
  // it later, perhaps from another thread, and CallAfter brings it back. Meanwhile accountLoading_
  // keeps RunAccountDialog from opening.
  accountLoading_ = !link_->Load(start, [this](const EngineLink::AccountStart& loaded) {
    CallAfter([this, loaded] {
      accountLoading_ = false;
      AccountLoaded(loaded);
    });
  });
  // The first snapshot is shown before any account boxes appear.
  ShowSnapshot();
  if (!accountLoading_) AccountLoaded(start);
}

void BidListView::HappenedWhileAway(const std::vector<BidEvent>& events) {
  CallAfter([this, events] {
    if (onAway) onAway(events);
  });
}

bool BidListView::Initialize() {
  LoadLink();
  // -1 only clears any selection.
  SelectOnly(-1);
  // The control takes ownership of the drop target.
  SetDropTarget(new ItemDropTarget(*this));
  return true;
}

void BidListView::AccountLoaded(const EngineLink::AccountStart& start) {
  const ::Account& account = start.account;
  const bool fileRead = start.fileRead;
  const bool passwordLost = start.passwordLost;
  const std::string bidFileText = start.bidFileProblem;
  // A missing user id, password or location name each make the account incomplete.
  const bool incomplete = account.UserId().empty() || account.Password().empty() || account.Profile().name.empty();
  // The site is read only once there is an account to read it with.
  const bool askFirst = firstCreation_ && incomplete && start.askIfIncomplete;
  firstCreation_ = false;
  // The engine starts at once unless the account file was unreadable or the dialog must ask first;
  // then it starts after the boxes. For example, the first list with an empty account and
  // askIfIncomplete gives askFirst true. The dialog runs from CallAfter, and Start follows it.
  const bool holdStart = !fileRead || askFirst;
  if (!holdStart) link_->Start();
  // Already started and nothing to tell: no later call is queued.
  if (!holdStart && bidFileText.empty() && !passwordLost) return;
  // After the start, not inside it, and one after the other, not one
  // inside the other.
  CallAfter([this, fileRead, passwordLost, askFirst, holdStart, bidFileText] {
    if (!fileRead) services_.ui.ShowErrorBox("Error: Can't load account settings.");
    if (passwordLost) services_.ui.ShowErrorBox(kPasswordLost);
    if (!bidFileText.empty()) services_.ui.ShowErrorBox(bidFileText);
    if (askFirst) RunAccountDialog();
    if (holdStart) link_->Start();
  });
}

void BidListView::EngineChanged() {
  // exchange sets the flag and returns its old value, so only the first of many wake-ups queues a
  // ShowSnapshot. ShowSnapshot clears the flag first, so a change during its work queues another.
  if (wakeUpSent_.exchange(true)) return;
  CallAfter([this] { ShowSnapshot(); });
}

void BidListView::ShowSnapshot() {
  wakeUpSent_ = false;
  std::shared_ptr<const EngineSnapshot> next = link_->Snapshot();
  // The same pointer is the same snapshot; there is nothing to redraw.
  if (next == snapshot_) return;
  // A virtual list selects row positions: the selection goes with its bids.
  const std::vector<std::uint32_t> selected = SelectedIds();
  const long focusedRow = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  const Bid* focused = BidAt(focusedRow);
  // Id 0 here means no focused row.
  const std::uint32_t focusedId = focused != nullptr ? focused->Id() : 0;
  // If the ids keep their order, the control's row states still fit. Otherwise every row's
  // selection and focus are set again from the saved ids.
  bool sameOrder = next->rows.size() == snapshot_->rows.size();
  for (std::size_t i = 0; sameOrder && i < next->rows.size(); ++i) {
    sameOrder = next->rows[i].Id() == snapshot_->rows[i].Id();
  }
  snapshot_ = std::move(next);
  // The count is set before the state loop, so rows past the old count exist when their states are
  // set.
  SetItemCount(static_cast<long>(snapshot_->rows.size()));

  if (!sameOrder) {
    for (long row = 0; row < GetItemCount(); ++row) {
      const std::uint32_t id = snapshot_->rows[static_cast<std::size_t>(row)].Id();
      const bool isSelected = std::find(selected.begin(), selected.end(), id) != selected.end();
      SetItemState(row, (isSelected ? wxLIST_STATE_SELECTED : 0) | (id == focusedId ? wxLIST_STATE_FOCUSED : 0),
                   wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
  }
  // The id left by AddBid waits until a snapshot holds that bid; then the row is selected and the
  // id cleared.
  if (selectWhenShown_ != 0) {
    for (std::size_t row = 0; row < snapshot_->rows.size(); ++row) {
      if (snapshot_->rows[row].Id() != selectWhenShown_) continue;
      selectWhenShown_ = 0;
      SelectOnly(static_cast<long>(row));
      break;
    }
  }
  // Virtual rows are drawn again from the new snapshot through the OnGet callbacks.
  wxListCtrl::Refresh();
}

const Bid* BidListView::BidAt(long row) const {
  // -1 and rows past the end give nullptr, so callers may pass FirstSelected() as it is.
  if (row < 0 || static_cast<std::size_t>(row) >= snapshot_->rows.size()) return nullptr;
  return &snapshot_->rows[static_cast<std::size_t>(row)];
}

std::vector<std::uint32_t> BidListView::SelectedIds() const {
  std::vector<std::uint32_t> ids;
  for (long row = FirstSelected(); row != -1; row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    if (const Bid* bid = BidAt(row)) ids.push_back(bid->Id());
  }
  return ids;
}

wxString BidListView::OnGetItemText(long item, long column) const {
  const Bid* bid = BidAt(item);
  return bid ? FromSite(BidColumns::CellText(*bid, static_cast<int>(column))) : wxString();
}

int BidListView::OnGetItemImage(long item) const {
  const Bid* bid = BidAt(item);
  return bid ? BidColumns::RowIcon(*bid) : -1;
}

int BidListView::OnGetItemColumnImage(long item, long column) const {
  // Column 0 shows the row icon, so the two always agree.
  if (column == 0) return OnGetItemImage(item);
  const Bid* bid = BidAt(item);
  return bid ? BidColumns::CellIcon(*bid, static_cast<int>(column)) : -1;
}

// The colours belong to row positions, so they stay put when rows move.
wxItemAttr* BidListView::OnGetItemAttr(long item) const { return item % 2 ? &oddRow_ : &evenRow_; }

// Clears every selected row, then selects and focuses the given one; a row out of range only
// clears.
void BidListView::SelectOnly(long row) {
  for (long i = FirstSelected(); i != -1; i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    SetItemState(i, 0, wxLIST_STATE_SELECTED);
  }
  if (row >= 0 && row < GetItemCount()) {
    SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    EnsureVisible(row);
  }
}

void BidListView::SelectBid(std::uint32_t id) {
  for (std::size_t row = 0; row < snapshot_->rows.size(); ++row) {
    if (snapshot_->rows[row].Id() == id) {
      SelectOnly(static_cast<long>(row));
      return;
    }
  }
}

// Order 0 or a column out of range removes the arrow, but the sort is still stored and sent to the
// link.
void BidListView::SetSort(int column, int order) {
  sort_.Set(column, order);
  if (order == 0 || column < 0 || column >= BidColumns::kCount) {
    RemoveSortIndicator();
  } else {
    ShowSortIndicator(column, order == SortOrder::kAscending);
  }
  link_->SetSort(sort_);
}

// Widths are read back from the control, and colours from the two row attributes, as red, green
// and blue parts.
ListLayout BidListView::CurrentLayout() const {
  ListLayout layout;
  for (int i = 0; i < BidColumns::kCount; ++i) layout.widths[i] = GetColumnWidth(i);
  layout.sortColumn = sort_.Column();
  layout.sortOrder = sort_.Order();
  const wxColour even = evenRow_.GetBackgroundColour(), odd = oddRow_.GetBackgroundColour();
  layout.evenRow = {even.Red(), even.Green(), even.Blue()};
  layout.oddRow = {odd.Red(), odd.Green(), odd.Blue()};
  return layout;
}

void BidListView::ApplyLayout(const ListLayout& layout) {
  for (int i = 0; i < BidColumns::kCount; ++i) SetColumnWidth(i, layout.widths[i]);
  evenRow_.SetBackgroundColour(wxColour(layout.evenRow.red, layout.evenRow.green, layout.evenRow.blue));
  oddRow_.SetBackgroundColour(wxColour(layout.oddRow.red, layout.oddRow.green, layout.oddRow.blue));
  SetSort(layout.sortColumn, layout.sortOrder);
}

// Returns false for an id it does not handle. Edit and refresh act on the first selected row only,
// and do nothing when no row is selected.
bool BidListView::RunCommand(int id) {
  switch (id) {
    case kAdd: AddCommand(); return true;
    case kDelete: DeleteCommand(); return true;
    case kEdit:
      if (FirstSelected() >= 0) EditRow(FirstSelected());
      return true;
    case kRefresh: RefreshRow(FirstSelected()); return true;
    case kRefreshAll: RefreshAll(); return true;
    case kGoToPage: GoToPage(); return true;
    case kHistory: ShowHistory(); return true;
    case kAccount: RunAccountDialog(); return true;
    default: return false;
  }
}

bool BidListView::AddBid(const Bid& bid, bool refreshNow) {
  // ShowSnapshot selects the row with this id once a snapshot shows it.
  selectWhenShown_ = bid.Id();  // the list's copy keeps the id
  link_->AddBid(bid, refreshNow);
  return true;
}

void BidListView::RunAddDialog(const Bid& bid) {
  if (OfferEditInstead(bid.Item())) return;
  Bid offered = bid;
  // The dialog starts with the snapshot's default margin; the margin chosen on OK becomes the new
  // default.
  offered.SetMargin(snapshot_->defaultMargin);
  BidOptionsDialog dialog(wxGetTopLevelParent(this), offered, Groups());
  if (dialog.ShowModal() != wxID_OK) return;
  // Two bids on one auction would both be placed.
  if (OfferEditInstead(dialog.GetBid().Item())) return;
  link_->SetDefaultMargin(dialog.GetBid().Margin());
  AddBid(dialog.GetBid(), true);
}

bool BidListView::OfferEditInstead(std::uint32_t item) {
  // Item 0 is never matched against the list.
  if (item == 0) return false;
  const Bid* existing = nullptr;
  for (const Bid& row : snapshot_->rows) {
    // With several rows on one item, the last one is offered.
    if (row.Item() == item) existing = &row;
  }
  if (existing == nullptr) return false;
  const std::uint32_t id = existing->Id();
  std::string text = "Item " + std::to_string(item);
  if (!existing->title.empty()) text += " (" + existing->title + ")";
  text += " is already in the list. Edit its bid instead?";
  wxMessageDialog box(wxGetTopLevelParent(this), FromSite(text), kDuplicateCaption,
                      wxYES_NO | wxICON_QUESTION);
  box.SetYesNoLabels("&Edit bid", "&Cancel");
  // Answering Cancel or closing the box still returns true, so the add is dropped either way.
  if (box.ShowModal() != wxID_YES) return true;
  // The list may have moved on while the question was open.
  for (std::size_t row = 0; row < snapshot_->rows.size(); ++row) {
    if (snapshot_->rows[row].Id() != id) continue;
    SelectOnly(static_cast<long>(row));
    EditRow(static_cast<long>(row));
    break;
  }
  return true;
}

void BidListView::AddCommand() { RunAddDialog(Bid()); }

bool BidListView::OnDropText(const std::string& text) {
  // Text that names no item is refused, and the drop then does nothing.
  const std::optional<std::uint32_t> item = ItemFromDroppedText(text);
  if (!item) return false;
  if (wxWindow* top = wxGetTopLevelParent(this)) top->Raise();
  Bid bid;
  bid.SetItem(*item);  // all zeros: refused, and the dialog says so on OK
  RunAddDialog(bid);
  return true;
}

// The bids by item and title, so that the user sees what goes.
std::string BidListView::DeleteQuestion(const std::vector<std::uint32_t>& ids) const {
  // At most ten bids are named and the rest are only counted. For example, 13 bids give ten lines,
  // then "and 3 more".
  constexpr std::size_t kNamed = 10;
  const auto name = [](const Bid& bid) {
    std::string text = "item " + std::to_string(bid.Item());
    if (!bid.title.empty()) text.append(" (").append(bid.title).append(")");
    return text;
  };
  std::vector<const Bid*> bids;
  for (const std::uint32_t id : ids) {
    // Ids no longer in the snapshot are left out, so the count covers only bids still listed.
    if (const Bid* bid = snapshot_->FindBidById(id)) bids.push_back(bid);
  }
  if (bids.size() == 1) return "Delete the bid on " + name(*bids[0]) + "?";
  std::string text = "Delete these " + std::to_string(bids.size()) + " bids?\n";
  for (std::size_t i = 0; i < bids.size() && i < kNamed; ++i) text.append("\n").append(name(*bids[i]));
  if (bids.size() > kNamed) text.append("\nand ").append(std::to_string(bids.size() - kNamed)).append(" more");
  return text;
}

void BidListView::DeleteCommand() {
  // Chosen before the question: while it is asked, rows move and others
  // may be added and selected.
  const std::vector<std::uint32_t> chosen = SelectedIds();
  if (chosen.empty()) return;
  if (wxMessageBox(FromSite(DeleteQuestion(chosen)), kDeleteCaption, wxYES_NO | wxICON_QUESTION, this) != wxYES) {
    return;
  }
  link_->DeleteBids(chosen);
  // Row -1 applies the state change to every row, clearing selection and focus.
  SetItemState(-1, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

// Only the fields the dialog edits go back: while it was open the engine
// may have moved the bid on, and that must stay.
void BidListView::EditRow(long row) {
  const Bid* shown = BidAt(row);
  if (shown == nullptr) return;
  BidOptionsDialog dialog(wxGetTopLevelParent(this), *shown, Groups());
  if (dialog.ShowModal() != wxID_OK) return;
  const Bid& edited = dialog.GetBid();
  link_->EditBid(edited.Id(), edited.Item(), edited.MaxBid(), edited.Margin(), edited.group, edited.groupWins);
}

void BidListView::RefreshRow(long row) {
  if (const Bid* bid = BidAt(row)) link_->Refresh(bid->Id());
}

void BidListView::RefreshAll() { link_->RefreshAll(); }

void BidListView::GoToPage() {
  const Bid* bid = BidAt(FirstSelected());
  // Opens the item page of the first selected bid in the default browser.
  if (bid != nullptr) wxLaunchDefaultBrowser(FromSite(ItemPageReader::ItemPageAddress(*bid)));
}

void BidListView::ShowHistory() {
  const Bid* bid = BidAt(FirstSelected());
  if (bid == nullptr) return;
  std::string heading = "Item " + std::to_string(bid->Item());
  if (!bid->title.empty()) heading += " - " + bid->title;
  const auto lines = link_->HistoryLines(bid->Item());
  HistoryDialog dialog(wxGetTopLevelParent(this), FromSite(heading), lines);
  dialog.ShowModal();
}

// Each group name maps to a win count; if bids in one group disagree, the last row's count is
// used.
std::map<std::string, std::int32_t> BidListView::Groups() const {
  std::map<std::string, std::int32_t> groups;
  for (const Bid& bid : snapshot_->rows) {
    if (!bid.group.empty()) groups[bid.group] = bid.groupWins;
  }
  return groups;
}

void BidListView::RunAccountDialog() {
  // An account edited now would be overwritten by the one being loaded.
  if (accountLoading_) return;
  AccountDialog dialog(wxGetTopLevelParent(this), snapshot_->account, services_.servers,
                       services_.client, services_.ui, services_.paths.LogsFolder());
  // The dialog is told where the link will keep the password, so its note matches.
  switch (link_->WherePasswordGoes()) {
    case EngineLink::PasswordHome::kKeyring: dialog.ShowPasswordPlace(AccountDialog::PasswordPlace::Keyring); break;
    case EngineLink::PasswordHome::kUntilEnd: dialog.ShowPasswordPlace(AccountDialog::PasswordPlace::UntilEnd); break;
    case EngineLink::PasswordHome::kFile: dialog.ShowPasswordPlace(AccountDialog::PasswordPlace::File); break;
  }
  if (dialog.ShowModal() != wxID_OK) return;
  // The answer may come on either thread: on the main thread it is handled at once, elsewhere it
  // is copied and posted.
  link_->SetAccount(dialog.GetAccount(), [this](const EngineLink::AccountSaved& save) {
    if (wxThread::IsMain()) {
      AccountSaved(save);
    } else {
      CallAfter([this, save] { AccountSaved(save); });
    }
  });
}

void BidListView::AccountSaved(const EngineLink::AccountSaved& save) {
  if (!save.saved) {
    services_.ui.ShowErrorBox("Error: Can't save account settings.");
    return;
  }
  // A refused keyring gets one of two messages, depending on whether the password went to the file
  // instead.
  if (save.keyringRefused) services_.ui.ShowErrorBox(save.passwordInFile ? kKeyringRefused : kKeyringRefusedNotSaved);
}

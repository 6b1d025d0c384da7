#include "app/BidListView.h"

#include "app/AccountDialog.h"
#include "app/Artwork.h"
#include "app/BidOptionsDialog.h"
#include "app/HistoryDialog.h"
#include "app/ItemDropTarget.h"
#include "app/Services.h"
#include "app/WxText.h"
#include "bids/BidColumns.h"
#include "bids/ItemLink.h"
#include "keyring/AccountStore.h"
#include "service/EngineFiles.h"
#include "site/ItemPageReader.h"
#include "store/BidFile.h"

#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <algorithm>
#include <vector>

bool BidListView::firstCreation_ = true;

BidListView::BidListView(wxWindow* parent, Services& services)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_SUNKEN),
      services_(services),
      snapshot_(std::make_shared<const EngineSnapshot>()) {
  engine_ = std::make_unique<SnipeEngine>(services_.client, services_.ui, services_.times,
                                          services_.clock,
                                          services_.paths.PathOf(DataPaths::BidsFileName), *this);
  engine_->KeepHistory(services_.paths.LogsFolder() + HistoryLog::kFileName);
  TimingLog& timing = services_.timing;
  if (timing.On()) {
    engine_->hooks.passBegin = [&timing] { timing.BeginPass(TimingLog::LocalMilliseconds()); };
    engine_->hooks.passEnd = [&timing] { timing.EndPass(); };
    engine_->hooks.placing = [&timing](std::uint32_t item) { timing.Placing(item); };
    engine_->hooks.refreshAll = [&timing] { timing.Event("refresh_all"); };
  }
  // Pending calls go with the window; the engine stops before it does.
  engine_->hooks.bidEvent = [this](const BidEvent& event) {
    CallAfter([this, event] {
      if (onBidEvent) onBidEvent(event);
    });
  };
  engine_->SetLogsFolder(services_.paths.LogsFolder());

  AssignImageList(Artwork::MakeRowImages(), wxIMAGE_LIST_SMALL);
  for (int i = 0; i < BidColumns::kCount; ++i) {
    const BidColumns::Column& column = BidColumns::At(i);
    AppendColumn(column.header, column.rightAligned ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT,
                 column.width);
  }
  ApplyLayout(ListLayout());

  Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& event) {
    SortOrder clicked = sort_;
    clicked.ColumnClicked(event.GetColumn());
    SetSort(clicked.Column(), clicked.Order());
  });
  Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& event) {
    SelectOnly(event.GetIndex());
    EditRow(event.GetIndex());
  });
}

BidListView::~BidListView() {
  // A save under way ends first; no answer comes after. A keyring that
  // does not answer (a hung bus, a prompt nobody sees) is given up on
  // after a while: the end must still come.
  std::mutex lock;
  std::condition_variable joined;
  bool done = false;
  std::thread patience([&] {
    std::unique_lock<std::mutex> guard(lock);
    if (!joined.wait_for(guard, std::chrono::seconds(2), [&] { return done; })) keyring_.Cancel();
  });
  keyringThread_.reset();
  {
    std::lock_guard<std::mutex> guard(lock);
    done = true;
  }
  joined.notify_all();
  patience.join();
  engine_->Stop();
}

bool BidListView::Initialize() {
  const DataPaths& paths = services_.paths;
  const std::string bidFile = paths.PathOf(DataPaths::BidsFileName);
  const AccountSources sources = AccountSources::FromEnvironment(paths.PathOf(DataPaths::AccountFileName), keyring_);
  AccountLoad load;
  ::Account account;
  UnreadBidFile unread;
  // The file (or a credential) first: a password it holds signs in now,
  // and its move to the keyring goes on beside the snipes, which a bus that
  // never answers must not hold.
  AccountSources fileOnly = sources;
  fileOnly.keyring = nullptr;
  engine_->Call([&](BidList& list) {
    load = LoadAccount(fileOnly, services_.servers, list.AccountRecord());
    account = list.AccountRecord();
    LoadBidFile(bidFile, list, unread);
  });
  if (unread.MustNotBeSaved()) engine_->LeaveBidFileAlone();
  ShowSnapshot();
  SelectOnly(-1);
  SetDropTarget(new ItemDropTarget(*this));

  const std::string bidFileText = EngineFiles::BidFileProblem(unread, bidFile);
  if (sources.keyring == nullptr) {
    passwordOutOfFile_ = load.place == PasswordPlace::Lost;
    AccountLoaded(account, load.fileRead, load.place == PasswordPlace::Lost, bidFileText);
    return true;
  }
  keyringThread_ = std::make_unique<KeyringThread>();
  if (load.place != PasswordPlace::Lost) {
    passwordOutOfFile_ = false;
    AccountLoaded(account, load.fileRead, false, bidFileText);
    // The move, and where the next save will put the password.
    keyringThread_->Post([this, sources] {
      ::Account moved;
      const AccountLoad load = LoadAccount(sources, services_.servers, moved);
      CallAfter([this, load] {
        keyringAvailable_ = load.keyringAvailable;
        passwordOutOfFile_ = load.place == PasswordPlace::Keyring;
      });
    });
    return true;
  }
  // The password is in the keyring: the site is not read before it is in.
  accountLoading_ = true;
  keyringThread_->Post([this, sources, bidFileText] {
    ::Account loaded;
    const AccountLoad load = LoadAccount(sources, services_.servers, loaded);
    CallAfter([this, loaded, load, bidFileText] {
      accountLoading_ = false;
      keyringAvailable_ = load.keyringAvailable;
      passwordOutOfFile_ = load.place == PasswordPlace::Keyring || load.place == PasswordPlace::Lost;
      engine_->SetAccount(loaded);
      AccountLoaded(loaded, load.fileRead, load.place == PasswordPlace::Lost, bidFileText);
    });
  });
  return true;
}

void BidListView::AccountLoaded(const ::Account& account, bool fileRead, bool passwordLost,
                                const std::string& bidFileText) {
  savedAccount_ = account;
  const bool incomplete = account.UserId().empty() || account.Password().empty() || account.Profile().name.empty();
  // The site is read only once there is an account to read it with.
  const bool askFirst = firstCreation_ && incomplete;
  firstCreation_ = false;
  const bool holdStart = !fileRead || askFirst;
  if (!holdStart) engine_->Start();
  if (!holdStart && bidFileText.empty() && !passwordLost) return;
  // After the start, not inside it, and one after the other, not one
  // inside the other.
  CallAfter([this, fileRead, passwordLost, askFirst, holdStart, bidFileText] {
    if (!fileRead) services_.ui.ShowErrorBox("Error: Can't load account settings.");
    if (passwordLost) services_.ui.ShowErrorBox(kPasswordLost);
    if (!bidFileText.empty()) services_.ui.ShowErrorBox(bidFileText);
    if (askFirst) RunAccountDialog();
    if (holdStart) engine_->Start();
  });
}

void BidListView::EngineChanged() {
  if (wakeUpSent_.exchange(true)) return;
  CallAfter([this] { ShowSnapshot(); });
}

void BidListView::ShowSnapshot() {
  wakeUpSent_ = false;
  std::shared_ptr<const EngineSnapshot> next = engine_->Snapshot();
  if (next == snapshot_) return;
  // A virtual list selects row positions: the selection goes with its bids.
  const std::vector<std::uint32_t> selected = SelectedIds();
  const long focusedRow = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  const Bid* focused = BidAt(focusedRow);
  const std::uint32_t focusedId = focused != nullptr ? focused->Id() : 0;
  bool sameOrder = next->rows.size() == snapshot_->rows.size();
  for (std::size_t i = 0; sameOrder && i < next->rows.size(); ++i) {
    sameOrder = next->rows[i].Id() == snapshot_->rows[i].Id();
  }
  snapshot_ = std::move(next);
  SetItemCount(static_cast<long>(snapshot_->rows.size()));

  if (!sameOrder) {
    for (long row = 0; row < GetItemCount(); ++row) {
      const std::uint32_t id = snapshot_->rows[static_cast<std::size_t>(row)].Id();
      const bool isSelected = std::find(selected.begin(), selected.end(), id) != selected.end();
      SetItemState(row, (isSelected ? wxLIST_STATE_SELECTED : 0) | (id == focusedId ? wxLIST_STATE_FOCUSED : 0),
                   wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
  }
  if (selectWhenShown_ != 0) {
    for (std::size_t row = 0; row < snapshot_->rows.size(); ++row) {
      if (snapshot_->rows[row].Id() != selectWhenShown_) continue;
      selectWhenShown_ = 0;
      SelectOnly(static_cast<long>(row));
      break;
    }
  }
  wxListCtrl::Refresh();
}

const Bid* BidListView::BidAt(long row) const {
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
  if (column == 0) return OnGetItemImage(item);
  const Bid* bid = BidAt(item);
  return bid ? BidColumns::CellIcon(*bid, static_cast<int>(column)) : -1;
}

// The colours belong to row positions, so they stay put when rows move.
wxItemAttr* BidListView::OnGetItemAttr(long item) const { return item % 2 ? &oddRow_ : &evenRow_; }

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

void BidListView::SetSort(int column, int order) {
  sort_.Set(column, order);
  if (order == 0 || column < 0 || column >= BidColumns::kCount) {
    RemoveSortIndicator();
  } else {
    ShowSortIndicator(column, order == SortOrder::kAscending);
  }
  engine_->SetSort(sort_);
}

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
  selectWhenShown_ = bid.Id();  // the list's copy keeps the id
  engine_->AddBid(bid, refreshNow);
  return true;
}

void BidListView::RunAddDialog(const Bid& bid) {
  if (OfferEditInstead(bid.Item())) return;
  Bid offered = bid;
  offered.SetMargin(snapshot_->defaultMargin);
  BidOptionsDialog dialog(wxGetTopLevelParent(this), offered, Groups());
  if (dialog.ShowModal() != wxID_OK) return;
  // Two bids on one auction would both be placed.
  if (OfferEditInstead(dialog.GetBid().Item())) return;
  engine_->SetDefaultMargin(dialog.GetBid().Margin());
  AddBid(dialog.GetBid(), true);
}

bool BidListView::OfferEditInstead(std::uint32_t item) {
  if (item == 0) return false;
  const Bid* existing = nullptr;
  for (const Bid& row : snapshot_->rows) {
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
  constexpr std::size_t kNamed = 10;
  const auto name = [](const Bid& bid) {
    return "item " + std::to_string(bid.Item()) + (bid.title.empty() ? "" : " (" + bid.title + ")");
  };
  std::vector<const Bid*> bids;
  for (const std::uint32_t id : ids) {
    if (const Bid* bid = snapshot_->FindBidById(id)) bids.push_back(bid);
  }
  if (bids.size() == 1) return "Delete the bid on " + name(*bids[0]) + "?";
  std::string text = "Delete these " + std::to_string(bids.size()) + " bids?\n";
  for (std::size_t i = 0; i < bids.size() && i < kNamed; ++i) text += "\n" + name(*bids[i]);
  if (bids.size() > kNamed) text += "\nand " + std::to_string(bids.size() - kNamed) + " more";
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
  engine_->DeleteBids(chosen);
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
  engine_->EditBid(edited.Id(), edited.Item(), edited.MaxBid(), edited.Margin(), edited.group);
}

void BidListView::RefreshRow(long row) {
  if (const Bid* bid = BidAt(row)) engine_->Refresh(bid->Id());
}

void BidListView::RefreshAll() { engine_->RefreshAll(); }

void BidListView::GoToPage() {
  const Bid* bid = BidAt(FirstSelected());
  if (bid != nullptr) wxLaunchDefaultBrowser(FromSite(ItemPageReader::ItemPageAddress(*bid)));
}

void BidListView::ShowHistory() {
  const Bid* bid = BidAt(FirstSelected());
  if (bid == nullptr) return;
  std::string heading = "Item " + std::to_string(bid->Item());
  if (!bid->title.empty()) heading += " - " + bid->title;
  const auto lines = HistoryLog::LinesOf(services_.paths.LogsFolder() + HistoryLog::kFileName, bid->Item());
  HistoryDialog dialog(wxGetTopLevelParent(this), FromSite(heading), lines);
  dialog.ShowModal();
}

std::vector<std::string> BidListView::Groups() const {
  std::set<std::string> groups;
  for (const Bid& bid : snapshot_->rows) {
    if (!bid.group.empty()) groups.insert(bid.group);
  }
  return {groups.begin(), groups.end()};
}

void BidListView::RunAccountDialog() {
  // An account edited now would be overwritten by the one being loaded.
  if (accountLoading_) return;
  AccountDialog dialog(wxGetTopLevelParent(this), snapshot_->account, services_.servers,
                       services_.client, services_.ui, services_.paths.LogsFolder());
  dialog.ShowPasswordPlace(keyringAvailable_    ? AccountDialog::PasswordPlace::Keyring
                           : passwordOutOfFile_ ? AccountDialog::PasswordPlace::UntilEnd
                                                : AccountDialog::PasswordPlace::File);
  if (dialog.ShowModal() != wxID_OK) return;
  const ::Account account = dialog.GetAccount();
  const ::Account previous = savedAccount_;
  savedAccount_ = account;
  engine_->SetAccount(account);
  AccountSources sources;
  sources.file = services_.paths.PathOf(DataPaths::AccountFileName);
  const bool mayGoToFile = !passwordOutOfFile_;
  if (!keyringThread_) {
    AccountSaved(SaveAccount(sources, account, previous, mayGoToFile));
    return;
  }
  sources.keyring = &keyring_;
  keyringThread_->Post([this, sources, account, previous, mayGoToFile] {
    const AccountSave save = SaveAccount(sources, account, previous, mayGoToFile);
    CallAfter([this, save] { AccountSaved(save); });
  });
}

void BidListView::AccountSaved(const AccountSave& save) {
  if (!save.saved) {
    services_.ui.ShowErrorBox("Error: Can't save account settings.");
    return;
  }
  // The dialog promised the keyring: where the password went instead is told.
  if (save.keyringRefused && keyringAvailable_) {
    services_.ui.ShowErrorBox(save.place == PasswordPlace::Lost ? kKeyringRefusedNotSaved : kKeyringRefused);
  }
  if (save.place == PasswordPlace::Keyring) keyringAvailable_ = passwordOutOfFile_ = true;
  if (save.keyringRefused) keyringAvailable_ = false;
}

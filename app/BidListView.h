#pragma once

#include "app/EngineLink.h"
#include "bids/ListLayout.h"
#include "bids/SortOrder.h"

#include <wx/listctrl.h>

#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>

struct Services;

// The list of bids as the engine last showed it (a virtual list, so that
// row colours stay on row positions), and the handlers of the bid commands.
// The engine is reached through its link, whether it runs in this process
// or on its own: the commands go to it and return at once, and each new
// snapshot of its list is shown here. No box or dialog of this window
// holds the engine.
//
// User-interface thread only, but for the link observer's calls.
class BidListView : public wxListCtrl, public EngineLinkObserver {
 public:
  // The commands' ids are the resource ids less 30000: wxWidgets takes
  // ids below 32767 only.
  enum Commands {
    kAdd = 2772,
    kDelete = 2773,
    kEdit = 2774,
    kRefresh = 2775,
    kRefreshAll = 2778,
    kAccount = 2779,
    kGoToPage = 2783,
    kHistory = 2787,
  };
  static constexpr const char* kDeleteCaption = "Quorrel confirm delete";
  static constexpr const char* kDuplicateCaption = "Quorrel item already listed";

  // Without a maker, the engine runs inside this process.
  BidListView(wxWindow* parent, Services& services, const EngineLinkMaker& makeLink = {});
  ~BidListView() override;  // the link stops: an engine of ours saves the bid file and ends

  static constexpr const char* kPasswordLost =
      "The password is kept in your keyring, which did not give it (it is not available, stayed locked "
      "or no longer has it). Please enter the password again.";
  static constexpr const char* kKeyringRefused =
      "The keyring did not take the password: it is saved in Quorrel's own file, scrambled, not "
      "encrypted.";
  static constexpr const char* kKeyringRefusedNotSaved =
      "The keyring did not take the password: it is kept until Quorrel ends, and asked for at the "
      "next start.";

  // Account and bid file, then the engine's ticks; on the first creation
  // with an incomplete account, the account dialog comes first (after the
  // box that says the account file could not be read, if it could not).
  // With a session bus the account comes from the keyring's thread, and
  // the engine starts once it is in.
  bool Initialize();

  EngineLink& Link() { return *link_; }
  // The engine moves: the link there stops (an engine of ours saves the bid
  // file and ends), and the one `makeLink` makes (none: an engine inside
  // this process) loads and starts as at Initialize.
  void ReplaceLink(const EngineLinkMaker& makeLink);
  // The engine's latest snapshot, shown now (it comes by itself shortly).
  void ShowSnapshot();
  const EngineSnapshot& Shown() const { return *snapshot_; }
  bool IsAccountVerified() const { return snapshot_->account.IsVerified(); }
  // False while the main window is minimised.
  void SetVisible(bool visible) { link_->SetVisible(visible); }
  int SelectedCount() const { return GetSelectedItemCount(); }
  long FirstSelected() const { return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }
  void SelectOnly(long row);
  // The row of that bid, alone, if the list shows it.
  void SelectBid(std::uint32_t id);

  // Every step of every bid, on the user-interface thread.
  std::function<void(const BidEvent&)> onBidEvent;
  // What an engine on its own did while no window watched, on the same.
  std::function<void(const std::vector<BidEvent>&)> onAway;

  void SetSort(int column, int order);
  const SortOrder& Sort() const { return sort_; }
  ListLayout CurrentLayout() const;
  void ApplyLayout(const ListLayout& layout);

  // Commands, by their ids; true when the id is one of the list's.
  bool RunCommand(int id);
  // Adds a copy, selected as soon as the engine shows it.
  bool AddBid(const Bid& bid, bool refreshNow);
  // Dropped text: an item link in it opens the Add dialog for that item
  // (with the window in front); false when there is none.
  bool OnDropText(const std::string& text);
  void RunAddDialog(const Bid& bid);

 protected:
  wxString OnGetItemText(long item, long column) const override;
  int OnGetItemImage(long item) const override;
  int OnGetItemColumnImage(long item, long column) const override;
  wxItemAttr* OnGetItemAttr(long item) const override;

 private:
  void AddCommand();
  // An item already in the list: offers that bid's Edit dialog instead of
  // a second bid. False when the item is not listed.
  bool OfferEditInstead(std::uint32_t item);
  void DeleteCommand();
  std::string DeleteQuestion(const std::vector<std::uint32_t>& ids) const;
  void EditRow(long row);
  void RefreshRow(long row);
  void RefreshAll();
  void GoToPage();
  void ShowHistory();
  // The groups the list's bids have and the wins each may have, for the
  // Bid options dialog.
  std::map<std::string, std::int32_t> Groups() const;
  void RunAccountDialog();
  // The account is in: the boxes it calls for, the first account dialog,
  // the engine's start.
  void LoadLink();  // the account and the bids, then the start
  void AccountLoaded(const EngineLink::AccountStart& start);
  void AccountSaved(const EngineLink::AccountSaved& save);
  const Bid* BidAt(long row) const;
  std::vector<std::uint32_t> SelectedIds() const;

  // One wake-up at a time, however many snapshots come.
  void EngineChanged() override;
  void BidEventHappened(const BidEvent& event) override;
  void HappenedWhileAway(const std::vector<BidEvent>& events) override;

  Services& services_;
  SortOrder sort_;
  std::shared_ptr<const EngineSnapshot> snapshot_;
  std::atomic<bool> wakeUpSent_{false};
  std::uint32_t selectWhenShown_ = 0;  // a bid just added
  std::unique_ptr<EngineLink> link_;
  bool accountLoading_ = false;  // the keyring's unlock prompt may be open meanwhile
  mutable wxItemAttr evenRow_;
  mutable wxItemAttr oddRow_;
  static bool firstCreation_;
};

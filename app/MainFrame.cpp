#include "app/MainFrame.h"

#include "app/Artwork.h"
#include "app/ModalLoops.h"
#include "app/BidListView.h"
#include "app/Services.h"
#include "app/AboutBox.h"
#include "app/AwaySummary.h"
#include "notify/BidNotice.h"
#include "notify/DesktopNotifier.h"
#include "power/SleepInhibitor.h"
#include "app/OptionsDialog.h"
#include "app/RemoteEngineLink.h"
#include "service/EngineLauncher.h"
#include "service/SocketPlace.h"
#include "app/UpgradeDialog.h"
#include "app/WxRequestReceiver.h"
#include "app/WxText.h"
#include "net/SiteRequest.h"
#include "net/VersionInfo.h"
#include "app/StartupEntry.h"
#include "app/DisplayServer.h"
#include "app/TrayIcon.h"
#include "engine/HistoryLog.h"
#include "site/ExecutablePath.h"
#include "bids/BidColumns.h"
#include "bids/ListLayout.h"
#include "bids/SettingsExtras.h"
#include "store/XmlDocument.h"

#include <wx/accel.h>
#include <wx/datetime.h>
#include <wx/time.h>
#include <wx/msgdlg.h>
#include <wx/menu.h>
#include <wx/statbmp.h>
#include <wx/statusbr.h>
#include <wx/settings.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <system_error>

namespace {
using List = BidListView;
// The list's border and a vertical scroll bar, beside its columns.
constexpr int kListFrame = 30;
constexpr int kFirstListHeight = 300;
}  // namespace

MainFrame::MainFrame(Services& services, const EngineLinkMaker& makeLink)
    : wxFrame(nullptr, wxID_ANY, "Quorrel", wxDefaultPosition, wxSize(760, 420)), services_(services) {
  SetIcons(Artwork::ProgramIcons());
  BuildMenus();
  BuildToolbar();
  BuildStatusBar();
  list_ = new BidListView(this, services_, makeLink);
  list_->onBidEvent = [this](const BidEvent& event) { BidEventShown(event); };
  list_->onAway = [this](const std::vector<BidEvent>& events) { AwayShown(events); };
  notifier_ = std::make_unique<DesktopNotifier>([this](std::uint32_t id, const std::string& token) {
    // The compositor raises the window the action shows only with it.
    if (!token.empty()) DisplayServer::UseActivationToken(token);
    ShowBid(id);
  });
  inhibitor_ = std::make_unique<SleepInhibitor>(SleepInhibitor::Events{
      [this](const std::string& error) {
        // Once a run: where there is no logind there never will be.
        if (awakeFailureTold_) return;
        awakeFailureTold_ = true;
        awakeFailure_ = kCannotKeepAwake;
        // The bus's own words help whoever looks into it, not the status bar.
        LogPowerWarning(std::string("Can't keep the computer awake: ") + error);
      },
      [this] { list_->Link().Woke(); },
      [this](std::function<void()> done) {
        list_->Link().Sleeping([this, done](std::vector<SleepMiss> missed) {
          CallAfter([this, done, missed] {
            if (notifications && !missed.empty()) {
              notifier_->Show(missed.front().bidId,
                              BidNotice{kSleepTitle, SleepMiss::NoticeText(missed) + ".", BidNotice::Kind::Warning});
            }
            done();
          });
        });
      },
      [this](const std::string& cause) { LogPowerWarning(std::string(kLidMaySuspend) + ": " + cause); }});

  wxAcceleratorEntry keys[] = {{wxACCEL_NORMAL, WXK_DELETE, List::kDelete},
                               {wxACCEL_NORMAL, WXK_F5, List::kRefreshAll},
                               {wxACCEL_CTRL, 'N', List::kAdd},
                               {wxACCEL_CTRL, 'H', List::kHistory},
                               {wxACCEL_CTRL, 'Q', kExit},
                               {wxACCEL_NORMAL, WXK_F1, kAbout}};
  SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(std::size(keys)), keys));

  // The list's commands go on to the list.
  for (const int id : {List::kAdd, List::kDelete, List::kEdit, List::kRefresh, List::kRefreshAll,
                       List::kAccount, List::kGoToPage, List::kHistory}) {
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { list_->RunCommand(event.GetId()); }, id);
  }
  // Commands on one bid need exactly one selected row; Delete needs one or
  // more. Those the engine carries out wait while it cannot be reached.
  for (const int id : {List::kEdit, List::kRefresh, List::kHistory}) {
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) {
      event.Enable(list_->Link().Connected() && list_->SelectedCount() == 1);
    }, id);
  }
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(list_->SelectedCount() == 1); },
       List::kGoToPage);
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) {
    event.Enable(list_->Link().Connected() && list_->SelectedCount() >= 1);
  }, List::kDelete);
  for (const int id : {List::kAdd, List::kRefreshAll, List::kAccount}) {
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(list_->Link().Connected()); }, id);
  }
  versionReceiver_ = std::make_shared<WxRequestReceiver>(
      [this](std::unique_ptr<SiteRequest> request) { VersionFileArrived(std::move(request)); });
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { CheckForUpdate(kReportFlag); }, kCheckUpdate);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { CheckForUpdate(kReportFlag | kBetaFlag); }, kCheckBeta);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) {
    AboutBox about(this, ReadVersionInfo(services_.paths.ProgramFolder() + services_.paths.ProgramFileName()),
                   services_.paths);
    about.ShowModal();
  }, kAbout);

  Bind(wxEVT_MENU, [this](wxCommandEvent&) {
    OptionsDialog dialog(this, {loadAutomatically, minimizeToTray, checkUpdates, keepAwake, notifications, keepSniping});
    // Offered only where an icon could be seen: a Wayland session without a watcher has no tray.
    if (wxWindow* tray = dialog.FindWindow(OptionsDialog::kTrayId); tray != nullptr && !TrayIcon::Possible()) {
      tray->Disable();
    }
    if (dialog.ShowModal() != wxID_OK) return;
    loadAutomatically = dialog.GetOptions().loadAutomatically;
    minimizeToTray = dialog.GetOptions().minimizeToTray;
    checkUpdates = dialog.GetOptions().checkUpdates;  // looked at by the next start
    keepAwake = dialog.GetOptions().keepAwake;
    notifications = dialog.GetOptions().notifications;
    ApplyOptions(true);
    SetKeepSniping(dialog.GetOptions().keepSniping);
  }, kOptions);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { QuitAsked(); }, kExit);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { RestoreFromTray(); }, kRestore);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { ShowToolbar(!toolbarVisible_); }, kToggleToolbar);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { ShowStatusBar(!statusBarVisible_); }, kToggleStatusBar);

  list_->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& event) {
    wxMenu menu;
    menu.Append(List::kAdd, "Add...");
    menu.Append(List::kDelete, "Delete");
    menu.Append(List::kEdit, "Edit...");
    menu.Append(List::kGoToPage, "Go to Ebay page");
    menu.Append(List::kRefresh, "Refresh");
    menu.Append(List::kHistory, "History...");
    const wxPoint at = event.GetPosition() == wxDefaultPosition ? wxDefaultPosition
                                                                : ScreenToClient(event.GetPosition());
    ModalLoops::Popup open(menu);
    PopupMenu(&menu, at);
  });
  Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
    UpdateStatus();
    // Outside the idle handler: the dialog runs a loop of its own.
    if (upgradeWaiting_ && !ModalLoops::Get().AnyRunning()) {
      CallAfter([this] {
        if (upgradeWaiting_ && !ModalLoops::Get().AnyRunning()) ShowUpgrade();
      });
    }
    event.Skip();
  });
  Bind(wxEVT_ICONIZE, &MainFrame::OnIconize, this);
  const auto keepNormalRect = [this](wxEvent& event) {
    if (normalSizeHold_ == NormalSizeHold::kUntilMaximised && IsMaximized()) {
      normalSizeHold_ = NormalSizeHold::kUntilRestored;
    } else if (normalSizeHold_ == NormalSizeHold::kUntilRestored && !IsMaximized()) {
      normalSizeHold_ = NormalSizeHold::kNone;
    }
    if (IsShown() && !IsIconized() && !IsMaximized()) {
      // A Wayland compositor does not tell a window where it is: the position
      // it reports is made up, and the saved one stays for the next X11 session.
      if (DisplayServer::IsWayland()) {
        if (normalSizeHold_ == NormalSizeHold::kNone) normalRect_.SetSize(GetSize());
      } else {
        normalRect_ = GetRect();
      }
    }
    event.Skip();
  };
  Bind(wxEVT_SIZE, keepNormalRect);
  Bind(wxEVT_MOVE, keepNormalRect);
  Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
  handOverTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (!keepSniping || list_->Link().RunsOnItsOwn()) {
      handOverTimer_.Stop();
    } else if (!BidDueSoon() && !ModalLoops::Get().AnyRunning()) {
      handOverTimer_.Stop();
      HandOverToEngine();
    }
  });
}

MainFrame::~MainFrame() {
  versionReceiver_->Detach();
  list_->onBidEvent = nullptr;
  list_->onAway = nullptr;
}

void MainFrame::BuildMenus() {
  // Menu items that have a toolbar button show its image.
  const auto withImage = [](wxMenu* menu, int id, const wxString& text, const wxString& help,
                            Artwork::Tool tool) {
    auto* item = new wxMenuItem(menu, id, text, help);
    item->SetBitmap(Artwork::ToolBitmap(tool));
    menu->Append(item);
  };
  auto* file = new wxMenu;
  file->Append(kExit, "&Quit\tCtrl+Q", "Quit Quorrel; bids still due are not placed");
  auto* bid = new wxMenu;
  withImage(bid, List::kAdd, "Add...\tCtrl+N", "Add a new bid", Artwork::Tool::Add);
  withImage(bid, List::kDelete, "Delete\tDel", "Delete bid", Artwork::Tool::Delete);
  bid->Append(List::kEdit, "Edit...", "Edit bid information");
  bid->Append(List::kGoToPage, "&Go to Ebay page");
  bid->Append(List::kRefresh, "Refresh", "Refresh bid status with Ebay");
  bid->Append(List::kHistory, "History...\tCtrl+H", "Show every step of the bid so far");
  bid->AppendSeparator();
  withImage(bid, List::kRefreshAll, "Refresh all\tF5", "Refresh status of all bids",
            Artwork::Tool::RefreshAll);
  auto* view = new wxMenu;
  view->AppendCheckItem(kToggleToolbar, "&Toolbar", "Show or hide the toolbar");
  view->AppendCheckItem(kToggleStatusBar, "&Status Bar", "Show or hide the status bar");
  auto* settings = new wxMenu;
  settings->Append(kCheckUpdate, "&Check for update...", "Check for a newer stable release of the Quorrel");
  settings->Append(kCheckBeta, "&Check for beta...", "Check for a newer beta release of the Quorrel");
  settings->AppendSeparator();
  settings->Append(List::kAccount, "&Account...", "Change your account settings");
  settings->Append(kOptions, "&Options...", "Change the program options");
  auto* help = new wxMenu;
  withImage(help, kAbout, "&About Quorrel...\tF1", "Display program information, version number and copyright",
            Artwork::Tool::About);

  auto* bar = new wxMenuBar;
  bar->Append(file, "&File");
  bar->Append(bid, "&Bid");
  bar->Append(view, "&View");
  bar->Append(settings, "&Settings");
  bar->Append(help, "&Help");
  SetMenuBar(bar);
  bar->Check(kToggleToolbar, true);
  bar->Check(kToggleStatusBar, true);
}

void MainFrame::BuildToolbar() {
  wxToolBar* tools = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL);
  tools->SetToolBitmapSize(wxSize(16, 15));
  tools->AddTool(List::kRefreshAll, "Refresh all", Artwork::ToolBitmap(Artwork::Tool::RefreshAll),
                 "Refresh all bids");
  tools->AddSeparator();
  tools->AddTool(List::kAdd, "Add", Artwork::ToolBitmap(Artwork::Tool::Add), "Add bid");
  tools->AddTool(List::kDelete, "Delete", Artwork::ToolBitmap(Artwork::Tool::Delete), "Delete bid");
  tools->AddSeparator();
  tools->AddTool(kAbout, "About", Artwork::ToolBitmap(Artwork::Tool::About), "About");
  // A hovered tool shows its long help in the status bar; without one the
  // bar went blank. The menu items' help says the same.
  for (const auto& [id, help] : {std::pair<int, const char*>{List::kRefreshAll, "Refresh status of all bids"},
                                 {List::kAdd, "Add a new bid"},
                                 {List::kDelete, "Delete bid"},
                                 {kAbout, "Display program information, version number and copyright"}}) {
    tools->SetToolLongHelp(id, help);
  }
  tools->Realize();
}

void MainFrame::BuildStatusBar() {
  wxStatusBar* status = CreateStatusBar(2, wxSTB_SIZEGRIP);
  const int widths[] = {22, -1};
  const int styles[] = {wxSB_FLAT, wxSB_FLAT};
  status->SetStatusWidths(2, widths);
  status->SetStatusStyles(2, styles);
  SetStatusBarPane(1);  // menu prompts go where the status text is
  SetStatusText("Ready", 1);
  warning_ = new wxStaticBitmap(status, wxID_ANY, Artwork::WarningBitmap());
  status->Bind(wxEVT_SIZE, [this, status](wxSizeEvent& event) {
    wxRect field;
    if (status->GetFieldRect(0, field)) warning_->Move(field.x + 2, field.y + (field.height - 16) / 2);
    event.Skip();
  });
}

namespace {
// A time on the local monotonic clock as the wall clock will show it.
wxString WallClock(std::int64_t at, std::int64_t now) {
  return (wxDateTime::Now() + wxTimeSpan::Milliseconds((at - now) / 1000)).Format("%H:%M:%S");
}
}  // namespace

// At idle time: the status bar tells whether bids can be placed as the user
// expects, and whether the computer is kept awake for them.
void MainFrame::UpdateStatus() {
  KeepAwake();
  const bool verified = list_->IsAccountVerified();
  wxString text = verified ? "Ready" : kNotVerified;
  const auto& due = list_->Shown().due;
  const std::string& saveFailure = list_->Shown().saveFailure;
  const bool connected = list_->Link().Connected();
  if (!connected) {
    text = kNotConnected;  // nothing else shown is current
    if (const std::string trouble = list_->Link().Trouble(); !trouble.empty()) text += ": " + FromSite(trouble);
  } else if (!saveFailure.empty()) {
    text = FromSite(saveFailure);  // before all else: the user's bids are at stake
  } else if (verified && inhibitor_->Held() && due) {
    text = kKeepingAwake + WallClock(due->until, services_.clock.NowMicros());
    if (inhibitor_->LidOpen()) text += wxString(". ") + kLidMaySuspend + ".";
  } else if (verified && !awakeFailure_.empty()) {
    text = FromSite(awakeFailure_);
  }
  const wxString title = list_->Link().Host().empty() ? wxString("Quorrel")
                                                      : "Quorrel - attached to " + FromSite(list_->Link().Host());
  if (GetTitle() != title) SetTitle(title);
  if (statusSet_ && text == statusShown_) return;
  statusSet_ = true;
  statusShown_ = text;
  SetStatusText(text, 1);
  warning_->Show(!connected || !verified || !saveFailure.empty());
}

void MainFrame::KeepAwake() {
  const auto& due = list_->Shown().due;
  // Another machine's engine places those bids: this one may sleep.
  if (!keepAwake || !due || !list_->Link().Host().empty()) {
    inhibitor_->Release();
    awakeFailure_.clear();
    return;
  }
  inhibitor_->Hold(ToBytes("Bid on item " + std::to_string(due->item) + " due at " +
                           WallClock(due->moment, services_.clock.NowMicros())));
}

void MainFrame::LogPowerWarning(const std::string& details) {
  const auto& due = list_->Shown().due;
  BidEvent event;
  event.item = due ? due->item : 0;
  event.kind = BidEvent::Kind::Warning;
  event.details = details;
  event.localTime = wxGetUTCTimeUSec().GetValue();
  HistoryLog(services_.paths.LogsFolder() + HistoryLog::kFileName).Append(event);
}

void MainFrame::BidEventShown(const BidEvent& event) {
  if (!notifications) return;
  const Bid* bid = list_->Shown().FindBidById(event.bidId);
  const auto notice = BidNotice::For(event, BidNotice::NameOf(bid ? bid->title : std::string(), event.item));
  if (notice) {
    notifier_->Show(event.bidId, *notice);
  } else if (BidNotice::Withdraws(event)) {
    notifier_->Withdraw(event.bidId);
  }
}

void MainFrame::AwayShown(const std::vector<BidEvent>& events) {
  if (!notifications) return;
  const auto notice = AwaySummary::For(events, [this](std::uint32_t item) {
    for (const Bid& bid : list_->Shown().rows) {
      if (bid.Item() == item) return BidNotice::NameOf(bid.title, item);
    }
    return BidNotice::NameOf({}, item);
  });
  if (notice) notifier_->Show(0, *notice);
}

void MainFrame::ShowBid(std::uint32_t id) {
  RestoreFromTray();
  list_->SelectBid(id);
  list_->SetFocus();
}

bool MainFrame::Initialize() {
  std::string failed;
  if (!services_.paths.CreateFolders(&failed)) {
    services_.ui.PostErrorBox("Error: Can't create the folder " + failed + ". Bids and settings will not be saved.");
  }
  if (!list_->Initialize()) return false;
  // Settings that lacked a group are put into effect all the same; only
  // the update check waits for a sound file.
  if (LoadSettings() && checkUpdates) CheckForUpdate(0);
  return true;
}

void MainFrame::CheckForUpdate(int flags) {
  auto request = std::make_unique<SiteRequest>();
  request->tag = flags;
  request->host = updateHost;
  request->path = flags & kBetaFlag ? "/versionbeta.txt" : "/versionstable.txt";
  request->replyLimit = HttpClient::kVersionFileLimit;
  request->receiver = versionReceiver_;
  request->failureToReceiver = true;
  services_.client.QueueRequest(std::move(request));
}

void MainFrame::VersionFileArrived(std::unique_ptr<SiteRequest> request) {
  ++versionResultsHandled_;
  const VersionInfo own =
      ReadVersionInfo(services_.paths.ProgramFolder() + services_.paths.ProgramFileName());
  const bool report = request->tag & kReportFlag;
  const bool beta = request->tag & kBetaFlag;
  if (!request->succeeded) {
    // The silent check at start-up stays silent: without the update server
    // every start would greet the user with an error. The user's own check
    // shows its box even while one of the worker's is open.
    if (report && !request->error.empty()) services_.ui.ShowErrorBox(request->error);
    return;
  }
  const auto inform = [this](const char* text) {
    wxMessageBox(text, "Quorrel info", wxOK | wxICON_INFORMATION, this);
  };
  switch (own.CompareWithText(request->page)) {
    case 3:
      // The start's own check waits for the dialogs already open (the
      // account dialog of a first start), never opening over them.
      upgradeWaiting_ = true;
      if (report || !ModalLoops::Get().AnyRunning()) ShowUpgrade();
      break;
    case 2:
      if (report) inform(beta ? "You are using the latest beta version." : "You are using the latest stable version.");
      break;
    case 1:
      if (report) {
        inform(beta ? "You are using a newer version than the latest beta."
                    : "You are using a newer version than the latest stable one.");
      }
      break;
    default: break;  // no version in the file
  }
}

void MainFrame::ShowUpgrade() {
  upgradeWaiting_ = false;
  UpgradeDialog upgrade(this, AboutBox::kHomePage);
  upgrade.ShowModal();
  checkUpdates = !upgrade.DontBugMe();
}

bool MainFrame::LoadSettings() {
  ProgramSettings settings;
  XmlDocument document;
  bool ok = true;
  if (document.Load(services_.paths.PathOf(DataPaths::SettingsFileName)) &&
      document.FindElement("quorrel")) {
    ok = ReadSettings(document, settings);
    ListLayout layout = list_->CurrentLayout();
    ok = ReadListLayout(document, layout) && ok;
    ReadSettingsExtras(document, settings, layout);  // none: the defaults
    list_->ApplyLayout(layout);
  } else {
    // The first start shows every column.
    int width = 0;
    for (int i = 0; i < BidColumns::kCount; ++i) width += list_->GetColumnWidth(i);
    const wxSize frame = ClientToWindowSize(wxSize(width + kListFrame, kFirstListHeight));
    auto& r = settings.windowRect;
    r[2] = r[0] + std::min(frame.x, wxSystemSettings::GetMetric(wxSYS_SCREEN_X) - r[0]);
    r[3] = r[1] + std::max(r[3] - r[1], frame.y);
  }
  ApplySettings(settings);
  return ok;
}

bool MainFrame::SaveSettings(bool tell) {
  ProgramSettings settings;
  CaptureSettings(settings);
  XmlDocument document;
  document.AddElement("quorrel");
  WriteSettings(document, settings);
  const ListLayout layout = list_->CurrentLayout();
  WriteListLayout(document, layout);
  WriteSettingsExtras(document, settings, layout);
  errno = 0;
  if (document.Save(services_.paths.PathOf(DataPaths::SettingsFileName))) return true;
  const int error = errno;
  const std::string text = std::string(kCannotSaveSettings) +
                           (error != 0 ? std::generic_category().message(error) : "the file could not be written") + ".";
  // At the session's end no box opens: stderr is the journal's.
  std::fprintf(stderr, "%s\n", text.c_str());
  if (tell) services_.ui.ShowErrorBox(text);
  return false;
}

void MainFrame::ApplySettings(const ProgramSettings& s) {
  loadAutomatically = s.loadAutomatically;
  minimizeToTray = s.minimizeToTray;
  checkUpdates = s.checkUpdates;
  keepAwake = s.keepAwake;
  notifications = s.notifications;
  keepSniping = s.keepSniping;
  seen_ = {s.engineRun, s.engineEvent, s.engineSeen};
  ApplyOptions();
  services_.times.SetTimeOffset(s.timeOffset);

  const auto& r = s.windowRect;
  normalRect_ = wxRect(wxPoint(r[0], r[1]), wxPoint(r[2] - 1, r[3] - 1));
  placementFlags_ = s.placementFlags;
  ShowStatusBar(s.statusBarVisible);
  ShowToolbar(s.toolbarVisible);
  windowFrame_ = s.windowFrame;
#ifdef __WXGTK__
  // wxGTK learns the window manager's frame only once asked for it: it holds
  // the first showing back until then, and GTK lays the window out at 2 x 1
  // pixels meanwhile (Gtk-CRITICALs at every start, and a size so small that
  // an early end saved it). The frame of the last run is as good an answer,
  // and the window shows at once, at the saved place and size. A frame that
  // turns out other is made up for by wxGTK as before.
  if (DisplayServer::IsX11()) {
    const auto& f = windowFrame_;
    m_decorSize.left = f[0];
    m_decorSize.right = f[1];
    m_decorSize.top = f[2];
    m_decorSize.bottom = f[3];
    m_deferShow = false;
  }
#endif
  if (s.showState == 3 && DisplayServer::IsWayland()) normalSizeHold_ = NormalSizeHold::kUntilMaximised;
  SetSize(normalRect_);
  Show();
  if (s.showState == 3) Maximize();
  if (s.showState == 2) Iconize();  // with a tray icon and minimizeToTray: straight to the tray
}

void MainFrame::CaptureSettings(ProgramSettings& s) const {
  s.loadAutomatically = loadAutomatically;
  s.minimizeToTray = minimizeToTray;
  s.checkUpdates = checkUpdates;
  s.keepAwake = keepAwake;
  s.notifications = notifications;
  s.keepSniping = keepSniping;
  // An engine of this window's is not one it saw, nor is another
  // machine's: the last one of this machine's seen stays.
  const EngineSeen seen = list_->Link().RunsOnItsOwn() && list_->Link().Host().empty() ? list_->Link().LastSeen() : seen_;
  const EngineSeen& kept = seen.run.empty() ? seen_ : seen;
  s.engineRun = kept.run;
  s.engineEvent = kept.event;
  s.engineSeen = kept.time;
  s.timeOffset = services_.times.GetTimeOffset();
  s.windowRect = {normalRect_.GetLeft(), normalRect_.GetTop(), normalRect_.GetRight() + 1,
                  normalRect_.GetBottom() + 1};
  s.showState = IsIconized() || !IsShown() ? 2 : (IsMaximized() ? 3 : 1);
  s.placementFlags = placementFlags_;
  s.windowFrame = windowFrame_;
#ifdef __WXGTK__
  if (DisplayServer::IsX11() && IsShown()) {
    s.windowFrame = {m_decorSize.left, m_decorSize.right, m_decorSize.top, m_decorSize.bottom};
  }
#endif
  s.toolbarVisible = toolbarVisible_;
  s.statusBarVisible = statusBarVisible_;
}

void MainFrame::ShowToolbar(bool show) {
  toolbarVisible_ = show;
  GetToolBar()->Show(show);
  GetMenuBar()->Check(kToggleToolbar, show);
  SendSizeEvent();
}

void MainFrame::ShowStatusBar(bool show) {
  statusBarVisible_ = show;
  GetStatusBar()->Show(show);
  GetMenuBar()->Check(kToggleStatusBar, show);
  SendSizeEvent();
}

// The icon is made even while the desktop has no tray: it docks when one
// appears, which at the start of a session is often after this program.
void MainFrame::ShowTrayIcon(bool show) {
  if (show && !tray_) tray_ = std::make_unique<TrayIcon>(*this);
  if (!show) tray_.reset();
}

bool MainFrame::HasTrayIcon() const { return tray_ != nullptr && tray_->Present(); }

void MainFrame::ApplyOptions() { ApplyOptions(false); }

// `asked`: the user set the options here and now, so the entry starts this
// executable, wherever it is. At a start it is written only where none
// starts an existing program (a program moved since): a copy run from a
// build folder must not take over the installed one's entry.
void MainFrame::ApplyOptions(bool asked) {
  // An entry that would start nothing is not written; the one there stays.
  const std::string executable = ExecutablePath();
  std::error_code error;
  if (!loadAutomatically) {
    SetStartupEntry(false, executable);
  } else if (std::filesystem::exists(executable, error)) {
    const std::string target = StartupEntryTarget();
    if (asked || target.empty() || !std::filesystem::exists(target, error)) SetStartupEntry(true, executable);
  }
  ShowTrayIcon(minimizeToTray);
}

void MainFrame::RestoreFromTray() {
  // Before Show: a window hidden while minimised would otherwise be shown
  // minimised again, and stay out of sight.
  Iconize(false);
  Show();
  Raise();
  list_->SetVisible(true);
}

void MainFrame::OnIconize(wxIconizeEvent& event) {
  if (event.IsIconized()) {
    list_->SetVisible(false);
    // Where the desktop has no tray, minimising leaves the window on the
    // taskbar, so that it can always be reached.
    if (minimizeToTray && HasTrayIcon()) Hide();
  } else {
    list_->SetVisible(true);
  }
  event.Skip();
}

bool MainFrame::BidDueSoon() const {
  for (const Bid& bid : list_->Shown().rows) {
    // A commit that left is not in the bid file: an engine started now
    // would read the auction still running and bid again.
    if (bid.status == BidStatus::BidPlaced) return true;
    if (bid.status == BidStatus::Watching && bid.secondsLeft >= 1 &&
        bid.secondsLeft - bid.Margin() < handOverGuardSeconds) {
      return true;
    }
  }
  return false;
}

void MainFrame::SetKeepSniping(bool on) {
  const bool was = keepSniping;
  keepSniping = on;
  SaveSettings();  // an engine started now reads it, and so does the next start
  if (on == was) return;
  if (!on) {
    handOverTimer_.Stop();
    if (list_->Link().RunsOnItsOwn()) wxMessageBox(kEngineGoesOn, "Quorrel", wxOK | wxICON_INFORMATION, this);
    return;
  }
  if (list_->Link().RunsOnItsOwn()) return;
  if (BidDueSoon()) {
    wxMessageBox(kHandOverWaits, "Quorrel", wxOK | wxICON_INFORMATION, this);
    handOverTimer_.Start(5000);
    return;
  }
  HandOverToEngine();
}

bool MainFrame::HandOverToEngine() {
  const std::string socket = SocketPlace::SocketPath(services_.paths.DataFolder());
  if (socket.empty()) {
    services_.ui.ShowErrorBox(std::string(kEngineNotStarted) + "XDG_RUNTIME_DIR names no folder for its socket.");
    return false;
  }
  SaveSettings(false);
  list_->Link().Stop();  // the bid file saved, nothing in flight
  if (releaseFolders) releaseFolders();
  std::string problem;
  wxBusyCursor busy;
  if (EngineLauncher::Launch(services_.paths.ProgramFolder(), socket, services_.paths.LogsFolder() + EngineLauncher::kLogName,
                             std::chrono::seconds(15), problem)) {
    list_->ReplaceLink([this, socket](EngineLinkObserver& observer) {
      return std::make_unique<RemoteEngineLink>(socket, services_.servers, services_.ui, observer);
    });
    return true;
  }
  std::string held;
  if (claimFolders && !claimFolders(held)) problem += " " + held;
  list_->ReplaceLink({});
  services_.ui.ShowErrorBox(kEngineNotStarted + problem);
  return false;
}

std::optional<std::string> MainFrame::DueQuestion() const {
  if (list_->Link().RunsOnItsOwn()) return std::nullopt;  // the window's end leaves the bids to it
  int count = 0;
  std::int64_t next = 0;
  for (const Bid& bid : list_->Shown().rows) {
    if (bid.status != BidStatus::Watching || bid.secondsLeft < 1) continue;
    const std::int64_t moment = std::max<std::int64_t>(0, std::int64_t{bid.secondsLeft} - bid.Margin());
    next = count++ == 0 ? moment : std::min(next, moment);
  }
  if (count == 0) return std::nullopt;
  const std::string at = (wxDateTime::Now() + wxTimeSpan::Seconds(next)).Format("%H:%M").utf8_string();
  if (count == 1) return "1 bid is still due (at " + at + "). Quit and miss it?";
  return std::to_string(count) + " bids are still due (the next at " + at + "). Quit and miss them?";
}

bool MainFrame::ConfirmQuit() {
  const std::optional<std::string> question = DueQuestion();
  if (!question) return true;
  wxMessageDialog box(this, FromSite(*question), kQuitCaption, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
  box.SetYesNoLabels("&Quit", "&Keep running");
  return box.ShowModal() == wxID_YES;
}

void MainFrame::QuitAsked() {
  if (ConfirmQuit()) Close(true);
}

void MainFrame::OnClose(wxCloseEvent& event) {
  // The window's close button: a snipe still to come must not go with the
  // window. An end the user chose (Quit) or the session's comes forced.
  if (event.CanVeto() && DueQuestion()) {
    if (HasTrayIcon()) {
      list_->SetVisible(false);
      Hide();
      if (!toldInTray_) {
        toldInTray_ = true;
        notifier_->Show(0, BidNotice{kInTrayTitle, kInTrayText, BidNotice::Kind::Info});
      }
      event.Veto();
      return;
    }
    if (!ConfirmQuit()) {
      event.Veto();
      return;
    }
  }
  SaveSettings();
  tray_.reset();
  Destroy();  // the list saves the bid file as it goes
}

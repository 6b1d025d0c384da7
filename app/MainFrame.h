#pragma once

#include "app/EngineLink.h"
#include "store/ProgramSettings.h"

#include <wx/frame.h>
#include <wx/timer.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct Services;
struct SiteRequest;
class BidListView;
class WxRequestReceiver;
class TrayIcon;
class SleepInhibitor;
class DesktopNotifier;
struct BidEvent;
class wxStaticBitmap;

// The program's one top-level window: the menu bar, the toolbar, the bid
// list, a status bar that says whether the account is verified, and the
// tray icon. Commands of the bid list go on to the list.
class MainFrame : public wxFrame {
 public:
  // As for the list's commands, the resource ids less 30000; About and Exit
  // are wxWidgets' own, and the two View toggles (59392, 59393) take ids
  // of ours.
  enum Commands {
    kRestore = 2780,
    kOptions = 2782,
    kCheckUpdate = 2785,
    kCheckBeta = 2786,
    kToggleToolbar = 2792,
    kToggleStatusBar = 2793,
    kAbout = wxID_ABOUT,
    kExit = wxID_EXIT,
  };
  static constexpr const char* kNotVerified =
      "Ebay account not verified. Bids might not be placed correctly.";
  static constexpr const char* kKeepingAwake = "Keeping the computer awake until ";  // HH:MM:SS
  static constexpr const char* kQuitCaption = "Quorrel confirm quit";
  static constexpr const char* kInTrayTitle = "Quorrel is still running";
  static constexpr const char* kInTrayText = "Bids still due are placed from the tray. Quit from its menu or with Ctrl+Q.";
  static constexpr const char* kCannotKeepAwake =
      "Can't keep the computer awake while a bid is due. The bid's history says why.";
  // Where logind will not let the lid be held, or the desktop handles it.
  static constexpr const char* kLidMaySuspend = "Closing the lid may still suspend the computer";
  static constexpr const char* kSleepTitle = "Bids missed by sleeping";
  static constexpr const char* kNotConnected = "Not connected to the engine (trying again)";
  static constexpr const char* kCannotSaveSettings = "Can't save the settings: ";  // the cause
  static constexpr const char* kHandOverWaits =
      "A bid is due within two minutes: Quorrel hands the bids to quorrel-engine once it is placed.";
  static constexpr const char* kEngineNotStarted = "Can't start quorrel-engine: ";  // why; the bids stay here
  static constexpr const char* kEngineGoesOn =
      "quorrel-engine keeps sniping until it is stopped (quorrel-cli stop). Once it is, Quorrel runs the "
      "bids in its own window again from its next start.";
  // How long before a bid's moment the engine is not moved: a placement is
  // never cut in two.
  static constexpr int kHandOverGuardSeconds = 120;

  // Without a maker, the engine runs inside this process.
  explicit MainFrame(Services& services, const EngineLinkMaker& makeLink = {});
  ~MainFrame() override;

  // The logs folder, the bid list (account, bid file, timers), then the
  // settings, which show the window (or leave it in the tray). False when
  // the list could not be set up; the window is not shown then.
  bool Initialize();

  // quorrel.xml: read and put into effect (the window then shows in its
  // saved placement); captured and written when the window closes.
  bool LoadSettings();
  // False when the file could not be written: told on stderr, and in a box
  // where `tell` and a box can still open.
  bool SaveSettings(bool tell = true);
  void ApplySettings(const ProgramSettings& settings);
  void CaptureSettings(ProgramSettings& settings) const;

  BidListView& List() { return *list_; }
  // File > Quit, Ctrl+Q, the tray's Exit: asks first while bids are due.
  void QuitAsked();
  // The question for a quit while bids are still due; none when none is.
  std::optional<std::string> DueQuestion() const;
  void RestoreFromTray();
  void ShowToolbar(bool show);
  void ShowStatusBar(bool show);
  void ShowTrayIcon(bool show);
  // The start-with-the-session entry and the tray icon, as the options say.
  void ApplyOptions();
  void ApplyOptions(bool asked);
  // "Keep sniping when Quorrel is closed" set by the user: turned on, the
  // bids go to quorrel-engine now (or once no bid is due soon); turned off
  // while attached, the engine goes on and the user is told so.
  void SetKeepSniping(bool on);
  // Saves, stops the engine inside this process, lets go of its folders,
  // starts quorrel-engine and attaches. Should it not start, the engine
  // runs here again and the user is told why. False when it did not move.
  bool HandOverToEngine();
  // Set by the program, which holds the folders' locks: let go for an
  // engine of its own, and taken back should it not start.
  std::function<void()> releaseFolders;
  std::function<bool(std::string& problem)> claimFolders;

  // Asks the update server for the channel's version file: flags 1 tell the
  // user also when no newer version exists, 2 ask for the beta channel.
  void CheckForUpdate(int flags);
  static constexpr int kReportFlag = 1;
  static constexpr int kBetaFlag = 2;
  // The update server: the practice site serves its version files.
  std::string updateHost = "127.0.0.1:8480";
  // The icon is on and a tray shows it.
  bool HasTrayIcon() const;
  // Version files (or their failures) taken so far, whether or not they
  // showed anything: a check that stays silent has still been answered.
  int VersionResultsHandled() const { return versionResultsHandled_; }

  bool loadAutomatically = false;  // only the user turns it on
  bool minimizeToTray = true;
  bool checkUpdates = true;
  bool keepAwake = true;
  bool notifications = true;
  bool keepSniping = false;
  // As kHandOverGuardSeconds; tests shorten it.
  int handOverGuardSeconds = kHandOverGuardSeconds;

 private:
  void BuildMenus();
  void BuildToolbar();
  void BuildStatusBar();
  void UpdateStatus();
  // The sleep lock, held while a bid is due (and the option says so).
  void KeepAwake();
  void BidEventShown(const BidEvent& event);
  // A line in the due bid's history about logind's locks.
  void LogPowerWarning(const std::string& details);
  // One notification of the ends and placements no window watched.
  void AwayShown(const std::vector<BidEvent>& events);
  // A notification clicked: the window to the front, the bid selected.
  void ShowBid(std::uint32_t id);
  void OnIconize(wxIconizeEvent& event);
  void OnClose(wxCloseEvent& event);
  // A bid of the list is so near its moment, or its commit out with the
  // auction still running, that its engine must stay.
  bool BidDueSoon() const;
  // True when the user chose to quit (or nothing is due).
  bool ConfirmQuit();
  void VersionFileArrived(std::unique_ptr<SiteRequest> request);
  void ShowUpgrade();

  Services& services_;
  BidListView* list_ = nullptr;
  std::unique_ptr<TrayIcon> tray_;
  std::shared_ptr<WxRequestReceiver> versionReceiver_;
  int versionResultsHandled_ = 0;
  bool upgradeWaiting_ = false;  // a newer version, told once no dialog is open
  wxStaticBitmap* warning_ = nullptr;
  bool toolbarVisible_ = true;
  bool statusBarVisible_ = true;
  std::unique_ptr<SleepInhibitor> inhibitor_;
  std::unique_ptr<DesktopNotifier> notifier_;
  std::string awakeFailure_;  // shown while the lock it is about is wanted
  bool awakeFailureTold_ = false;
  bool toldInTray_ = false;  // that closing left the program running in the tray
  wxString statusShown_;
  bool statusSet_ = false;
  wxRect normalRect_{100, 100, 650, 250};  // where the window stands when neither minimised nor maximised
  int placementFlags_ = 0;                 // kept as the file has them
  // Wayland, started maximised: GTK lays the window out at its normal size
  // with the title bar and shadow counted twice before the maximised state
  // arrives, so the size read from the file stands until the user restores it.
  enum class NormalSizeHold { kNone, kUntilMaximised, kUntilRestored } normalSizeHold_ = NormalSizeHold::kNone;
  wxTimer handOverTimer_;                  // a hand-over that waits for a bid to be placed
  EngineSeen seen_;                        // as quorrel.xml had it
  std::array<int, 4> windowFrame_{};       // the window manager's, as last known on X11
};

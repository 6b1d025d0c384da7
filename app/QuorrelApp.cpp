#include "app/QuorrelApp.h"

#include "app/BidListView.h"
#include "app/DisplayLoss.h"
#include "app/RemoteEngineLink.h"
#include "service/EngineConnection.h"
#include "service/SocketPlace.h"
#include "service/DataFolderLock.h"
#include "service/EngineFiles.h"
#include "service/EngineLauncher.h"
#include "bids/ListLayout.h"
#include "bids/SettingsExtras.h"
#include "store/ProgramSettings.h"
#include "store/XmlDocument.h"
#include "app/DisplayServer.h"
#include "app/EndSignals.h"
#include "app/ErrorReportDialog.h"
#include "app/MainFrame.h"
#include "app/ModalLoops.h"
#include "app/Services.h"
#include "app/SingleInstance.h"
#include "app/WxText.h"
#include "site/CoreDumps.h"

#include <wx/msgdlg.h>  // before the generic one, which needs its base
#include <wx/generic/msgdlgg.h>

#include <chrono>

namespace {
// How long a new start waits for a running copy that does not answer (it
// may be busy, or stopped) before it tells the user.
constexpr std::chrono::seconds kPatience{20};
// How long it waits for a copy of another session that uses the same bid
// list: one that is ending is gone by then.
constexpr std::chrono::seconds kDataPatience{5};
// How long an engine the window starts may take to answer on its socket.
constexpr std::chrono::seconds kEnginePatience{15};

// An engine that greets this program's protocol; one of another version is
// left to the folder lock, which tells the user the list is in use.
bool EngineAnswers(const std::string& socket) {
  if (socket.empty()) return false;
  EngineConnection probe;
  std::string problem;
  return probe.OpenLocal(socket, problem) && probe.Hello("quorrel", problem);
}

// Read before the window is made: where the engine runs, and what the
// window saw of it last.
ProgramSettings StartSettings(const DataPaths& paths) {
  ProgramSettings settings;
  XmlDocument document;
  if (!document.Load(paths.PathOf(DataPaths::SettingsFileName)) || !document.FindElement("quorrel")) return settings;
  ListLayout layout;
  ReadSettingsExtras(document, settings, layout);
  return settings;
}
}  // namespace

QuorrelApp::QuorrelApp() { DisplayServer::BeforeToolkit(QUORREL_APP_ID); }
QuorrelApp::~QuorrelApp() = default;

std::string QuorrelApp::connectTarget;

bool QuorrelApp::OnInit() {
  StopCoreDumps();  // before any password is read
  ModalLoops::Get();
  endingTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { FinishEnding(); });
  if (!connectTarget.empty()) return InitAttachedTo(connectTarget);
  instance_ = std::make_unique<SingleInstance>();
  switch (instance_->Claim(kPatience, DisplayServer::StartupToken())) {
    case SingleInstance::Start::kHandedOver: return true;  // the running copy comes to the front
    case SingleInstance::Start::kRefused: Refuse(instance_->Problem()); return true;
    case SingleInstance::Start::kRun: break;
  }
  // Heard from here on, and acted on once the loop runs: an end asked for
  // while the window is still being made (an attaching window's engine
  // probe already counts as a client) must still save and exit cleanly.
  signals_ = std::make_unique<EndSignals>([this] { End(); });
  DataPaths paths = DataPaths::ForRunningProgram();
  paths.CreateFolders();  // for the lock on the first start; a failure is told once the window is up
  // An engine of this bid list running on its own has the files: the
  // window becomes its client and takes no lock.
  EngineLinkMaker makeLink;
  const std::string socket = SocketPlace::SocketPath(paths.DataFolder());
  // The option asks for an engine on its own; should it not start, the
  // bids run here all the same, and the user is told why.
  std::string launchProblem;
  const ProgramSettings settings = StartSettings(paths);
  const EngineSeen seen{settings.engineRun, settings.engineEvent, settings.engineSeen};
  const bool attach = EngineAnswers(socket) ||
                      (!socket.empty() && settings.keepSniping &&
                       EngineLauncher::Launch(paths.ProgramFolder(), socket, paths.LogsFolder() + EngineLauncher::kLogName,
                                              kEnginePatience, launchProblem));
  if (attach) {
    makeLink = [this, socket, seen](EngineLinkObserver& observer) {
      return std::make_unique<RemoteEngineLink>(socket, services_->servers, services_->ui, observer, seen);
    };
  } else {
    // The settings may live apart from the bid list: both are the copy's own.
    std::string problem;
    if (!EngineFiles::ClaimFolders(paths, kDataPatience, dataLocks_, problem)) {
      Refuse(problem);
      return true;
    }
  }
  OpenWindow(std::move(paths), makeLink);
  // Told once: the copy runs on, but another session's would go unnoticed.
  const std::string unlocked = EngineFiles::UnlockedNotice(dataLocks_);
  if (!unlocked.empty()) services_->ui.PostErrorBox(unlocked, {});  // never dropped for another box
  if (!launchProblem.empty()) services_->ui.PostErrorBox(MainFrame::kEngineNotStarted + launchProblem);
  instance_->Answer([this](const std::string& token) {
    if (frame_ == nullptr) return;
    frame_->RestoreFromTray();
    DisplayServer::Present(*frame_, token);
  });
  return true;
}

// Neither the one-copy lock nor the folder locks: the bids and their files
// are the other machine's, and this machine's own copy of Quorrel, with its
// engine, may run beside this window. Several windows may attach to one
// engine. The window's own settings (quorrel.xml) stay on this machine.
bool QuorrelApp::InitAttachedTo(const std::string& target) {
  signals_ = std::make_unique<EndSignals>([this] { End(); });
  DataPaths paths = DataPaths::ForRunningProgram();
  paths.CreateFolders();
  OpenWindow(std::move(paths), [this, target](EngineLinkObserver& observer) {
    return std::make_unique<RemoteEngineLink>(EngineAddress::Ssh(target), services_->servers, services_->ui, observer);
  });
  return true;
}

void QuorrelApp::OpenWindow(DataPaths paths, const EngineLinkMaker& makeLink) {
  running_ = true;
  SetExitOnFrameDelete(true);
  services_ = std::make_unique<Services>(std::move(paths));
  ErrorReportDialog::SetPageFolder(services_->paths.LogsFolder());
  frame_ = new MainFrame(*services_, makeLink);
  frame_->releaseFolders = [this] { dataLocks_.clear(); };
  frame_->claimFolders = [this](std::string& problem) {
    return EngineFiles::ClaimFolders(services_->paths, kDataPatience, dataLocks_, problem);
  };
  frame_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == frame_) frame_ = nullptr;
    event.Skip();
  });
  if (!frame_->Initialize()) frame_->Show();  // shown all the same, so that the user sees it runs
  CallAfter([this] { services_->timing.Shown(); });
  SaveWhenTheDisplayIsLost([this] { SaveAtOnce(); });
}

void QuorrelApp::SaveAtOnce() {
  if (frame_ == nullptr) return;
  frame_->SaveSettings(false);
  frame_->List().Link().Stop();  // the bid list is saved as it stops
}

// A generic box: the end signals can close it.
void QuorrelApp::Refuse(const std::string& problem) {
  exitCode_ = 1;
  if (!signals_) signals_ = std::make_unique<EndSignals>([this] { End(); });
  wxGenericMessageDialog box(nullptr, FromSite(problem), "Quorrel error", wxOK | wxICON_EXCLAMATION);
  box.ShowModal();
}

int QuorrelApp::OnRun() { return running_ ? wxApp::OnRun() : exitCode_; }

void QuorrelApp::End() {
  ModalLoops::Get().RefuseNew();
  if (services_) services_->ui.Shutdown();  // no box opens any more
  FinishEnding();
}

void QuorrelApp::FinishEnding() {
  // Open dialogs are the window's children and live on the stack of their
  // modal loops, and a popup menu's loop runs on the window's stack: the
  // window may go only once every one of those loops has returned, or
  // destroying it would free them under their own feet. Only the innermost
  // loop can end, so this comes back until none is left.
  if (ModalLoops::Get().EndInnermost()) {
    // A timer, not CallAfter: a call queued from a queued call runs in the
    // same pass, and the loop would never get to return.
    endingTimer_.StartOnce(20);
    return;
  }
  if (frame_ != nullptr) frame_->Close(true);
  wxWakeUpIdle();
}

int QuorrelApp::OnExit() {
  signals_.reset();
  services_.reset();
  dataLocks_.clear();
  instance_.reset();
  return wxApp::OnExit();
}

#pragma once

#include "app/EngineLink.h"
#include "site/DataPaths.h"

#include <wx/app.h>
#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

struct Services;
class DataFolderLock;
class EndSignals;
class MainFrame;
class SingleInstance;

// The program: one copy per user, the main window, wxWidgets' own loop.
class QuorrelApp : public wxApp {
 public:
  QuorrelApp();
  ~QuorrelApp() override;
  // quorrel --connect [USER@]HOST: the window becomes a client of that
  // host's engine through ssh. Set before the toolkit starts.
  static std::string connectTarget;

  bool OnInit() override;
  int OnRun() override;
  int OnExit() override;

 private:
  void End();  // SIGTERM, SIGINT or SIGHUP: as at the end of the session
  // The display is gone: no window can close any more, but the files are
  // written all the same.
  void SaveAtOnce();
  void FinishEnding();
  // Another copy runs but does not answer, or uses the same bid list from
  // another session, or there is no place for the lock.
  void Refuse(const std::string& problem);
  // The window of another machine's engine: no lock, no engine here.
  bool InitAttachedTo(const std::string& target);
  // What the window needs whatever its engine; `makeLink` empty: the engine
  // inside this process.
  void OpenWindow(DataPaths paths, const EngineLinkMaker& makeLink);

  std::unique_ptr<SingleInstance> instance_;
  std::vector<std::unique_ptr<DataFolderLock>> dataLocks_;  // from the start until every file is written
  std::unique_ptr<Services> services_;
  std::unique_ptr<EndSignals> signals_;
  MainFrame* frame_ = nullptr;
  wxTimer endingTimer_;  // no owner: its events go to the handler bound on it
  bool running_ = false;  // false: this copy ends at once with exitCode_
  int exitCode_ = 0;
};

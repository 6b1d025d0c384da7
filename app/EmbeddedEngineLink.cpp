#include "app/EmbeddedEngineLink.h"

#include "app/Services.h"
#include "keyring/AccountStore.h"
#include "keyring/KeyringPatience.h"
#include "service/EngineFiles.h"
#include "store/BidFile.h"

#include <chrono>

EmbeddedEngineLink::EmbeddedEngineLink(Services& services, EngineLinkObserver& observer)
    : services_(services), observer_(observer) {
  engine_ = std::make_unique<SnipeEngine>(services_.client, services_.ui, services_.times, services_.clock,
                                          services_.paths.PathOf(DataPaths::BidsFileName), observer_);
  engine_->KeepHistory(services_.paths.LogsFolder() + HistoryLog::kFileName);
  TimingLog& timing = services_.timing;
  if (timing.On()) {
    engine_->hooks.passBegin = [&timing] { timing.BeginPass(TimingLog::LocalMilliseconds()); };
    engine_->hooks.passEnd = [&timing] { timing.EndPass(); };
    engine_->hooks.placing = [&timing](std::uint32_t item) { timing.Placing(item); };
    engine_->hooks.refreshAll = [&timing] { timing.Event("refresh_all"); };
  }
  engine_->hooks.bidEvent = [this](const BidEvent& event) { observer_.BidEventHappened(event); };
  engine_->SetLogsFolder(services_.paths.LogsFolder());
}

EmbeddedEngineLink::~EmbeddedEngineLink() { Stop(); }

void EmbeddedEngineLink::Stop() {
  // A save under way ends first; no answer comes after. A keyring that
  // does not answer (a hung bus, a prompt nobody sees) is given up on
  // after a while: the end must still come.
  {
    const KeyringPatience patience(keyring_, std::chrono::seconds(2));
    keyringThread_.reset();
  }
  engine_->Stop();
}

bool EmbeddedEngineLink::Load(AccountStart& now, std::function<void(const AccountStart&)> later) {
  const DataPaths& paths = services_.paths;
  const std::string bidFile = paths.PathOf(DataPaths::BidsFileName);
  const AccountSources sources = AccountSources::FromEnvironment(paths.PathOf(DataPaths::AccountFileName), keyring_);
  AccountLoad load;
  UnreadBidFile unread;
  // The file (or a credential) first: a password it holds signs in now,
  // and its move to the keyring goes on beside the snipes, which a bus that
  // never answers must not hold.
  AccountSources fileOnly = sources;
  fileOnly.keyring = nullptr;
  engine_->Call([&](BidList& list) {
    load = LoadAccount(fileOnly, services_.servers, list.AccountRecord());
    now.account = list.AccountRecord();
    LoadBidFile(bidFile, list, unread);
  });
  if (unread.MustNotBeSaved()) engine_->LeaveBidFileAlone();
  now.bidFileProblem = EngineFiles::BidFileProblem(unread, bidFile);
  if (sources.keyring == nullptr) {
    passwordOutOfFile_ = load.place == PasswordPlace::Lost;
    savedAccount_ = now.account;
    now.fileRead = load.fileRead;
    now.passwordLost = load.place == PasswordPlace::Lost;
    return true;
  }
  keyringThread_ = std::make_unique<KeyringThread>();
  if (load.place != PasswordPlace::Lost) {
    savedAccount_ = now.account;
    now.fileRead = load.fileRead;
    // The move, and where the next save will put the password.
    keyringThread_->Post([this, sources] {
      ::Account moved;
      const AccountLoad load = LoadAccount(sources, services_.servers, moved);
      keyringAvailable_ = load.keyringAvailable;
      passwordOutOfFile_ = load.place == PasswordPlace::Keyring;
    });
    return true;
  }
  // The password is in the keyring: the site is not read before it is in.
  keyringThread_->Post([this, sources, start = now, later = std::move(later)]() mutable {
    const AccountLoad load = LoadAccount(sources, services_.servers, start.account);
    keyringAvailable_ = load.keyringAvailable;
    passwordOutOfFile_ = load.place == PasswordPlace::Keyring || load.place == PasswordPlace::Lost;
    savedAccount_ = start.account;
    engine_->SetAccount(start.account);
    start.fileRead = load.fileRead;
    start.passwordLost = load.place == PasswordPlace::Lost;
    later(start);
  });
  return false;
}

void EmbeddedEngineLink::SetAccount(const ::Account& account, std::function<void(const AccountSaved&)> done) {
  engine_->SetAccount(account);
  if (!keyringThread_) {
    done(Save(account));
    return;
  }
  keyringThread_->Post([this, account, done = std::move(done)] { done(Save(account)); });
}

EmbeddedEngineLink::AccountSaved EmbeddedEngineLink::Save(const ::Account& account) {
  AccountSources sources;
  sources.file = services_.paths.PathOf(DataPaths::AccountFileName);
  if (keyringThread_) sources.keyring = &keyring_;
  const ::Account previous = savedAccount_;
  savedAccount_ = account;
  const AccountSave save = SaveAccount(sources, account, previous, !passwordOutOfFile_);
  AccountSaved saved;
  saved.saved = save.saved;
  if (!save.saved) return saved;
  // The dialog promised the keyring: where the password went instead is told.
  saved.keyringRefused = save.keyringRefused && keyringAvailable_;
  saved.passwordInFile = save.place != PasswordPlace::Lost;
  if (save.place == PasswordPlace::Keyring) keyringAvailable_ = passwordOutOfFile_ = true;
  if (save.keyringRefused) keyringAvailable_ = false;
  return saved;
}

EngineLink::PasswordHome EmbeddedEngineLink::WherePasswordGoes() const {
  if (keyringAvailable_) return PasswordHome::kKeyring;
  return passwordOutOfFile_ ? PasswordHome::kUntilEnd : PasswordHome::kFile;
}

std::vector<HistoryLog::Line> EmbeddedEngineLink::HistoryLines(std::uint32_t item) const {
  return HistoryLog::LinesOf(services_.paths.LogsFolder() + HistoryLog::kFileName, item);
}

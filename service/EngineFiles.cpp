/*
 * Start-up steps shared by the programs that run the engine: lock the data and settings folders,
 * warn about any left unlocked, load the account and bid list into the not-yet-started engine, and
 * word bid-list read failures for the user. ClaimFolders fills `locks`, which the caller keeps for
 * as long as the locks must hold. Load does its reading through the engine's Call, and only
 * afterwards tells the engine to leave an unreadable bid file alone.
 */
#include "service/EngineFiles.h"

#include "engine/SnipeEngine.h"
#include "keyring/AccountStore.h"
#include "keyring/Keyring.h"
#include "keyring/KeyringPatience.h"
#include "site/DataPaths.h"

#include <chrono>

namespace EngineFiles {

std::string BidFileProblem(const UnreadBidFile& unread, const std::string& bidFile) {
  // Nothing to report when `found` is false.
  if (!unread.found) return {};
  // No skipped bids means the whole file failed; MustNotBeSaved decides between leaving it
  // untouched and naming the copy kept.
  if (unread.skippedBids == 0) {
    return unread.MustNotBeSaved()
               ? "Error: Can't read the bid list " + bidFile +
                     ". It is left as it is: changes to the list will not be saved."
               : "Error: Can't read the bid list. It was kept as " + unread.keptAs + ".";
  }
  // Worked example: 3 gives "Error: Can't read 3 bids in the bid list", and 1 gives "1 bid".
  const std::string some = "Error: Can't read " + std::to_string(unread.skippedBids) +
                           (unread.skippedBids == 1 ? " bid" : " bids") + " in the bid list";
  return unread.MustNotBeSaved()
             ? some + " " + bidFile + ". It is left as it is: changes to the list will not be saved."
             : some + ". The list as it was is kept as " + unread.keptAs + ".";
}

bool ClaimFolders(const DataPaths& paths, std::chrono::milliseconds patience,
                  std::vector<std::unique_ptr<DataFolderLock>>& locks, std::string& problem) {
  std::vector<std::string> folders{paths.DataFolder()};
  // One folder is claimed once: a second flock through a new descriptor in this same process would
  // conflict with the first, since flock locks belong to each open.
  if (paths.ConfigFolder() != paths.DataFolder()) folders.push_back(paths.ConfigFolder());
  for (const std::string& folder : folders) {
    // Pushed before the claim, so locks already taken stay held in `locks` whatever the result.
    locks.push_back(std::make_unique<DataFolderLock>(folder));
    if (!locks.back()->Claim(patience)) {
      // The first entry is always the data folder, so a size of 1 names the bid list and 2 names
      // the settings.
      problem = std::string("Quorrel is running already with the same ") +
                (locks.size() == 1 ? "bid list" : "settings") + " in another session\n(" +
                locks.back()->Folder() + "). Only one copy may use it at a time.";
      return false;
    }
  }
  return true;
}

std::string UnlockedNotice(const std::vector<std::unique_ptr<DataFolderLock>>& locks) {
  // Only the first folder with a problem is told.
  for (const auto& lock : locks) {
    if (lock->Problem().empty()) continue;
    return "Can't lock the folder " + lock->Folder() + " (" + lock->Problem() +
           "): a copy of Quorrel started in another session would not be noticed, and the two would "
           "overwrite each other's files.";
  }
  return {};
}

bool LoadAccount(const DataPaths& paths, const ServerList& servers, Account& account) {
  Keyring keyring;
  const AccountSources sources =
      AccountSources::FromEnvironment(paths.PathOf(DataPaths::AccountFileName), keyring);
  // A bus that never answers must not keep the engine from starting: past
  // the patience, the keyring gives up and the file's account stands.
  const KeyringPatience patience(keyring, std::chrono::seconds(10));
  // Only whether the file was read is returned; the keyring and the patience last until this
  // return.
  return ::LoadAccount(sources, servers, account).fileRead;
}

Loaded Load(SnipeEngine& engine, const DataPaths& paths, const ServerList& servers) {
  Loaded loaded;
  const std::string bidFile = paths.PathOf(DataPaths::BidsFileName);
  engine.Call([&](BidList& list) {
    // The account is loaded first, so the completeness check below sees what was read.
    loaded.accountRead = LoadAccount(paths, servers, list.AccountRecord());
    LoadBidFile(bidFile, list, loaded.unread);
    const Account& account = list.AccountRecord();
    loaded.accountComplete =
        !account.UserId().empty() && !account.Password().empty() && !account.Profile().name.empty();
  });
  // After the list is read, since only then is it known whether saving over it must be avoided.
  if (loaded.unread.MustNotBeSaved()) engine.LeaveBidFileAlone();
  loaded.bidFileProblem = BidFileProblem(loaded.unread, bidFile);
  return loaded;
}

}  // namespace EngineFiles

#pragma once

#include "service/DataFolderLock.h"
#include "store/BidFile.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class Account;
class DataPaths;
class ServerList;
class SnipeEngine;

// What every program that runs the engine does with the user's files at
// start, so that the window and the engine on its own find, lock and read
// them alike. Any thread; the engine's own work goes through its Call.
namespace EngineFiles {

// The bid list's folder, and the settings' folder when it stands apart,
// locked for the life of `locks`. False, with the text for the user in
// `problem`, when another process holds one of them.
bool ClaimFolders(const DataPaths& paths, std::chrono::milliseconds patience,
                  std::vector<std::unique_ptr<DataFolderLock>>& locks, std::string& problem);

// For the user, once, when a claimed folder is not locked after all (its
// file system has no flock): the copy runs on, but one in another session
// would go unnoticed. "" when every folder is locked.
std::string UnlockedNotice(const std::vector<std::unique_ptr<DataFolderLock>>& locks);

// For the user when the bid list could not be read whole; "" when it was.
std::string BidFileProblem(const UnreadBidFile& unread, const std::string& bidFile);

// The account, wherever it is kept (a systemd credential, the keyring, the
// file). Blocks on the keyring: a headless program's start only. False when
// it exists but could not be read.
bool LoadAccount(const DataPaths& paths, const ServerList& servers, Account& account);

struct Loaded {
  bool accountRead = false;
  // User id, password and location: enough to read the site with.
  bool accountComplete = false;
  UnreadBidFile unread;
  // For the user when the bid list could not be read whole; "" otherwise.
  std::string bidFileProblem;
};

// The account and the bid list into the engine, which is not started yet;
// a list that must not be saved over is left alone by the engine.
Loaded Load(SnipeEngine& engine, const DataPaths& paths, const ServerList& servers);

}  // namespace EngineFiles

#pragma once

#include <string>

class Account;
class Keyring;
class ServerList;

// Where the account comes from and goes to: account.cfg, the desktop's
// keyring when there is one, and for a service a credential systemd passes
// in $CREDENTIALS_DIRECTORY. The window program and the headless engine
// load and save through these two functions alone.
//
// Thread contract: both block on the keyring (an unlock prompt waits for
// the user); call them from the keyring's thread or a headless program's
// start. Without a keyring they touch files only and may run anywhere.
struct AccountSources {
  std::string file;
  std::string credentialsFolder;  // empty: no credential
  Keyring* keyring = nullptr;     // null: no session bus, nothing to ask

  static constexpr const char* kCredentialName = "quorrel-password";
  // $CREDENTIALS_DIRECTORY, and a keyring when a session bus is known.
  static AccountSources FromEnvironment(const std::string& file, Keyring& keyring);
};

enum class PasswordPlace {
  None,        // no password anywhere
  File,        // scrambled in account.cfg
  Keyring,
  Credential,  // read from systemd's credential, never written
  Lost,        // the file says keyring, and the keyring did not give it
};

struct AccountLoad {
  bool fileRead = true;  // false: a damaged file ("Can't load account settings.")
  PasswordPlace place = PasswordPlace::None;
  bool keyringAvailable = false;  // where the next save puts the password
};

// Loads account.cfg, then the password: a credential first, then the
// keyring when the file says it is there. A password still in the file is
// moved to the keyring when one answers: stored there first, and only then
// is the file rewritten without it, so an interruption loses nothing. A
// password that was in the keyring is never written to the file here.
AccountLoad LoadAccount(const AccountSources& sources, const ServerList& servers, Account& account);

struct AccountSave {
  bool saved = false;
  PasswordPlace place = PasswordPlace::None;
  bool keyringRefused = false;  // a keyring answered but did not take it
};

// Saves `account`, its password in the keyring when one takes it, else in
// the file, unless `passwordMayGoToFile` is false (it was in the keyring):
// the file then keeps the keyring mark and no password, and the place is
// Lost. `previous` is the account saved before: its keyring item goes once
// the file no longer needs it (another user id or location, or no password
// any more).
AccountSave SaveAccount(const AccountSources& sources, const Account& account, const Account& previous,
                        bool passwordMayGoToFile = true);

// Records `account`'s verified flag in account.cfg when the file holds the
// same user id and location, its password field and keyring mark left as
// they are: a password that came from the keyring or a credential must
// not land in the file. False when the file holds another account or
// could not be read or written.
bool SaveVerified(const std::string& file, const ServerList& servers, const Account& account);

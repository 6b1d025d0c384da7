#include "keyring/AccountStore.h"

#include "keyring/Keyring.h"
#include "site/Account.h"
#include "site/AccountFile.h"
#include "site/WipedString.h"
#include "store/RegularFile.h"

#include <cstdlib>

namespace {

// As long as the file's own password field may be.
constexpr std::size_t kCredentialLimit = 2047;

bool ReadCredential(const std::string& folder, std::string& password) {
  if (folder.empty()) return false;
  // A FIFO or a device under the credential's name must not hang the start.
  std::string text;
  if (ReadRegularFile(folder + "/" + AccountSources::kCredentialName, kCredentialLimit, text) != FileRead::kRead) {
    Wipe(text);
    return false;
  }
  // Written with `echo` or an editor, a credential ends with a line feed.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.empty()) return false;
  password = std::move(text);
  return true;
}

// SetAccount clears `verified`; the password comes with the same account.
bool TakePassword(const ServerList& servers, Account& account, const std::string& password) {
  const bool verified = account.IsVerified();
  if (!account.SetAccount(servers, account.UserId(), password, account.Profile().name)) return false;
  account.SetVerified(verified);
  return true;
}

}  // namespace

AccountSources AccountSources::FromEnvironment(const std::string& file, Keyring& keyring) {
  AccountSources sources;
  sources.file = file;
  if (const char* folder = std::getenv("CREDENTIALS_DIRECTORY")) sources.credentialsFolder = folder;
  if (Keyring::SessionBusKnown()) sources.keyring = &keyring;
  return sources;
}

AccountLoad LoadAccount(const AccountSources& sources, const ServerList& servers, Account& account) {
  AccountLoad load;
  bool inKeyring = false;
  load.fileRead = LoadAccountFile(sources.file, servers, account, &inKeyring);
  if (!load.fileRead) return load;

  std::string password;
  if (ReadCredential(sources.credentialsFolder, password) && TakePassword(servers, account, password)) {
    load.place = PasswordPlace::Credential;
    return load;
  }

  const std::string& location = account.Profile().name;
  if (inKeyring) {
    load.place = PasswordPlace::Lost;
    if (sources.keyring == nullptr) return load;
    const Keyring::Result found = sources.keyring->Lookup(location, account.UserId(), password);
    load.keyringAvailable = found == Keyring::Result::Done || found == Keyring::Result::NotFound;
    if (found == Keyring::Result::Done && TakePassword(servers, account, password)) {
      load.place = PasswordPlace::Keyring;
    }
    return load;
  }

  load.place = account.Password().empty() ? PasswordPlace::None : PasswordPlace::File;
  if (sources.keyring == nullptr) return load;
  if (load.place == PasswordPlace::None) {
    load.keyringAvailable = sources.keyring->Probe() == Keyring::Result::Done;
    return load;
  }
  if (sources.keyring->Store(location, account.UserId(), account.Password()) != Keyring::Result::Done) {
    return load;
  }
  load.keyringAvailable = true;
  // Until this write is done the file still holds the password: a move
  // cut short is simply made again at the next start.
  if (SaveAccountFile(sources.file, account, true)) load.place = PasswordPlace::Keyring;
  return load;
}

AccountSave SaveAccount(const AccountSources& sources, const Account& account, const Account& previous,
                        bool passwordMayGoToFile) {
  AccountSave save;
  const std::string& location = account.Profile().name;
  bool inKeyring = false;
  if (sources.keyring != nullptr && !account.Password().empty()) {
    inKeyring = sources.keyring->Store(location, account.UserId(), account.Password()) == Keyring::Result::Done;
    save.keyringRefused = !inKeyring;
  }
  const bool held = !inKeyring && !passwordMayGoToFile && !account.Password().empty();
  save.saved = SaveAccountFile(sources.file, account, inKeyring || held);
  save.place = inKeyring ? PasswordPlace::Keyring
               : held    ? PasswordPlace::Lost
                         : (account.Password().empty() ? PasswordPlace::None : PasswordPlace::File);
  if (!save.saved) return save;
  // A password held back still leaves the file naming the keyring's item,
  // so that item stays even when this store was refused.
  const bool sameItem =
      (inKeyring || held) && previous.Profile().name == location && previous.UserId() == account.UserId();
  if (sources.keyring != nullptr && !sameItem && !previous.UserId().empty()) {
    // The file no longer points at the old item; a failure leaves it behind.
    (void)sources.keyring->Remove(previous.Profile().name, previous.UserId());
  }
  return save;
}

bool SaveVerified(const std::string& file, const ServerList& servers, const Account& account) {
  Account stored;
  bool inKeyring = false;
  if (!LoadAccountFile(file, servers, stored, &inKeyring)) return false;
  if (stored.UserId().empty() || stored.UserId() != account.UserId() ||
      stored.Profile().name != account.Profile().name) {
    return false;
  }
  stored.SetVerified(account.IsVerified());
  return SaveAccountFile(file, stored, inKeyring);
}

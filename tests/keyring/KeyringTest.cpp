// Run by keyring-session.sh: each suite's name says the bus it needs
// (KeyringUnlocked: a real gnome-keyring; KeyringAbsent: no Secret Service;
// KeyringDismissed: a locked keyring whose prompt is dismissed).
#include "keyring/AccountStore.h"
#include "keyring/Keyring.h"
#include "keyring/KeyringThread.h"
#include "net/HttpClient.h"
#include "site/Account.h"
#include "site/AccountFile.h"
#include "site/AccountVerifier.h"
#include "site/ServerList.h"
#include "support/RecordingUserInterface.h"
#include "support/TempFolder.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <sys/stat.h>

namespace {

const ServerList kServers(QUORREL_SHIPPED_SERVERS);

class StoreTest : public testing::Test {
 protected:
  std::string File() const { return folder_.PathOf("account.cfg"); }
  AccountSources Sources() {
    AccountSources sources;
    sources.file = File();
    sources.keyring = &keyring_;
    return sources;
  }
  static Account Make(const std::string& user, const std::string& password, bool verified = false,
                      const std::string& location = "USA") {
    Account account;
    EXPECT_TRUE(account.SetAccount(kServers, user, password, location));
    account.SetVerified(verified);
    return account;
  }
  // An account.cfg as it is written without a keyring, and older copies
  // wrote it: the password scrambled in the file.
  void WriteFile(const Account& account, bool inKeyring = false) {
    ASSERT_TRUE(SaveAccountFile(File(), account, inKeyring));
  }
  // The file as a reader that knows nothing of the keyring sees it.
  Account FromFile(bool* inKeyring = nullptr) const {
    Account account;
    EXPECT_TRUE(LoadAccountFile(File(), kServers, account, inKeyring));
    return account;
  }
  std::string Lookup(const std::string& user, const std::string& location = "USA") {
    std::string password;
    return keyring_.Lookup(location, user, password) == Keyring::Result::Done ? password : "(none)";
  }

  TempFolder folder_;
  Keyring keyring_;
};

// ---- a real gnome-keyring, unlocked

using KeyringUnlocked = StoreTest;

TEST_F(KeyringUnlocked, StoresReadsBackAndRemovesOneItemPerAccount) {
  struct Case {
    std::string location, user, password;
  };
  // A user id of other bytes than UTF-8 must reach the bus as a valid text
  // and still name its own item.
  const Case cases[] = {{"USA", "joe", "first"},
                        {"UK", "joe", "other edition"},
                        {"USA", "j\xF6rg", "p\xE9ss w\xC3rd&%"},
                        {"USA", "j\xC3\xB6rg", "not j\\xF6rg's"},
                        {"USA", "hex:6af67267", "not j\\xF6rg's either"},
                        {"USA", std::string("j\toe\x01\x7F\0z", 8), std::string("pw\0with\nbreaks", 14)},
                        {"USA", std::string(2047, '\xE9'), std::string(2047, 'p')}};
  for (const Case& c : cases) ASSERT_EQ(keyring_.Store(c.location, c.user, c.password), Keyring::Result::Done);
  for (const Case& c : cases) EXPECT_EQ(Lookup(c.user, c.location), c.password) << c.user << " at " << c.location;

  ASSERT_EQ(keyring_.Store("USA", "joe", "second"), Keyring::Result::Done);
  EXPECT_EQ(Lookup("joe"), "second") << "replaced";
  EXPECT_EQ(keyring_.Remove("USA", "joe"), Keyring::Result::Done);
  EXPECT_EQ(Lookup("joe"), "(none)");
  EXPECT_EQ(Lookup("joe", "UK"), "other edition") << "another location's item stays";
  EXPECT_EQ(keyring_.Remove("USA", "joe"), Keyring::Result::NotFound);
  std::string password;
  EXPECT_EQ(keyring_.Lookup("USA", "nobody", password), Keyring::Result::NotFound);
}

// The first start with a keyring moves the password out of the file; the
// account then signs in with it as before.
TEST_F(KeyringUnlocked, MovesThePasswordOutOfAnOldFile) {
  WriteFile(Make("mover", "s3cret", true));
  const std::string scrambled = ScrambleText("s3cret");
  ASSERT_NE(TempFolder::Read(File()).find(scrambled), std::string::npos);

  Account account;
  const AccountLoad load = LoadAccount(Sources(), kServers, account);
  EXPECT_TRUE(load.fileRead);
  EXPECT_EQ(load.place, PasswordPlace::Keyring);
  EXPECT_TRUE(load.keyringAvailable);
  EXPECT_EQ(account.Password(), "s3cret");
  EXPECT_TRUE(account.IsVerified());

  EXPECT_EQ(TempFolder::Read(File()).find(scrambled), std::string::npos) << "no password on disk";
  bool inKeyring = false;
  const Account onDisk = FromFile(&inKeyring);
  EXPECT_TRUE(inKeyring);
  EXPECT_EQ(onDisk.Password(), "") << "an older copy finds no password";
  EXPECT_EQ(onDisk.UserId(), "mover");
  EXPECT_TRUE(onDisk.IsVerified());
  EXPECT_EQ(Lookup("mover"), "s3cret");

  // The next start reads it back from the keyring, and signs in with it.
  Account again;
  EXPECT_EQ(LoadAccount(Sources(), kServers, again).place, PasswordPlace::Keyring);
  EXPECT_EQ(again.Password(), "s3cret");
  EXPECT_TRUE(again.IsVerified());

  TestServer site;
  std::mutex lock;
  std::string signIn;
  site.server.Post("/ws/SignIn", [&](const httplib::Request& req, httplib::Response& res) {
    const std::lock_guard<std::mutex> guard(lock);
    signIn = req.body;
    res.set_content("<p>Welcome back, mover!</p>", "text/html");
  });
  site.StampDates();
  ASSERT_TRUE(site.Start());
  std::string servers = TempFolder::Read(QUORREL_SHIPPED_SERVERS);
  const std::string shipped = "<URL>127.0.0.1:8480</URL>";
  servers.replace(servers.find(shipped), shipped.size(), "<URL>" + site.Host() + "</URL>");
  const ServerList here(folder_.Write("servers.xml", servers));
  Account signing;
  ASSERT_TRUE(signing.SetAccount(here, again.UserId(), again.Password(), again.Profile().name));
  RecordingUserInterface ui;
  HttpClient client(ui);
  std::filesystem::create_directory(folder_.PathOf("logs"));
  EXPECT_EQ(VerifyAccount(client, ui, signing, folder_.PathOf("logs/")), AccountStatus::Verified);
  const std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(signIn, "userid=mover&pass=s3cret");
}

// A move cut short after the keyring took the password but before the file
// was rewritten is made again; the file's password is the one kept, not a
// stale item's.
TEST_F(KeyringUnlocked, AMoveCutShortIsMadeAgain) {
  ASSERT_EQ(keyring_.Store("USA", "cut", "stale"), Keyring::Result::Done);
  WriteFile(Make("cut", "fresh"));
  Account account;
  EXPECT_EQ(LoadAccount(Sources(), kServers, account).place, PasswordPlace::Keyring);
  EXPECT_EQ(account.Password(), "fresh");
  EXPECT_EQ(Lookup("cut"), "fresh");
  EXPECT_EQ(FromFile().Password(), "");
}

TEST_F(KeyringUnlocked, ChangingOrRemovingTheAccountRemovesTheOldItem) {
  const Account joe = Make("changer", "one", true);
  AccountSave save = SaveAccount(Sources(), joe, Account());
  EXPECT_TRUE(save.saved);
  EXPECT_EQ(save.place, PasswordPlace::Keyring);
  EXPECT_EQ(Lookup("changer"), "one");
  EXPECT_EQ(FromFile().Password(), "");

  // The same account with another password keeps its one item.
  const Account newPassword = Make("changer", "two");
  ASSERT_TRUE(SaveAccount(Sources(), newPassword, joe).saved);
  EXPECT_EQ(Lookup("changer"), "two");

  const Account ann = Make("ann", "three", false, "UK");
  ASSERT_TRUE(SaveAccount(Sources(), ann, newPassword).saved);
  EXPECT_EQ(Lookup("changer"), "(none)");
  EXPECT_EQ(Lookup("ann", "UK"), "three");
  bool inKeyring = false;
  EXPECT_EQ(FromFile(&inKeyring).UserId(), "ann");
  EXPECT_TRUE(inKeyring);

  // Removed: nothing left in the keyring, nothing pointing at it.
  save = SaveAccount(Sources(), Account(), ann);
  EXPECT_TRUE(save.saved);
  EXPECT_EQ(save.place, PasswordPlace::None);
  EXPECT_EQ(Lookup("ann", "UK"), "(none)");
  EXPECT_EQ(FromFile(&inKeyring).UserId(), "");
  EXPECT_FALSE(inKeyring);
}

// Jobs run on the keyring's thread in the order posted, and those posted
// before the end still run: a save is not lost when the program closes.
TEST_F(KeyringUnlocked, TheKeyringThreadRunsEveryJobInOrder) {
  std::vector<std::string> seen;
  {
    KeyringThread thread;
    for (const char* password : {"a", "b", "c"}) {
      thread.Post([this, password] { keyring_.Store("USA", "threaded", password); });
      thread.Post([this, &seen] { seen.push_back(Lookup("threaded")); });
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
}

// ---- no Secret Service on the bus

using KeyringAbsent = StoreTest;

TEST_F(KeyringAbsent, ThePasswordStaysInTheFile) {
  WriteFile(Make("joe", "pw", true));
  const std::string before = TempFolder::Read(File());
  Account account;
  const AccountLoad load = LoadAccount(Sources(), kServers, account);
  EXPECT_EQ(load.place, PasswordPlace::File);
  EXPECT_FALSE(load.keyringAvailable);
  EXPECT_EQ(account.Password(), "pw");
  EXPECT_EQ(TempFolder::Read(File()), before);

  const AccountSave save = SaveAccount(Sources(), Make("joe", "new"), account);
  EXPECT_TRUE(save.saved);
  EXPECT_EQ(save.place, PasswordPlace::File);
  EXPECT_TRUE(save.keyringRefused);
  EXPECT_EQ(FromFile().Password(), "new");
}

// A password the file says is in the keyring is asked for again, and the
// file is left as it is: never rewritten with a password behind the
// user's back.
TEST_F(KeyringAbsent, APasswordKeptInTheKeyringIsNotDowngraded) {
  WriteFile(Make("joe", "pw", true), true);
  const std::string before = TempFolder::Read(File());
  for (const bool busKnown : {true, false}) {
    AccountSources sources = Sources();
    if (!busKnown) sources.keyring = nullptr;
    Account account;
    const AccountLoad load = LoadAccount(sources, kServers, account);
    EXPECT_EQ(load.place, PasswordPlace::Lost);
    EXPECT_EQ(account.UserId(), "joe");
    EXPECT_EQ(account.Password(), "");
    EXPECT_EQ(TempFolder::Read(File()), before);

    // Entered again, it is kept out of the file while the keyring is away.
    const AccountSave save = SaveAccount(sources, Make("joe", "again", true), account, false);
    EXPECT_TRUE(save.saved);
    EXPECT_EQ(save.place, PasswordPlace::Lost);
    EXPECT_EQ(TempFolder::Read(File()), before);
  }
}

TEST_F(KeyringAbsent, WithoutASessionBusTheKeyringIsNotAsked) {
  const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", folder_.Folder().c_str(), 1);
  Keyring keyring;
  const bool known = Keyring::SessionBusKnown();
  const AccountSources sources = AccountSources::FromEnvironment(File(), keyring);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_FALSE(known);
  EXPECT_EQ(sources.keyring, nullptr);
  EXPECT_TRUE(Keyring::SessionBusKnown());
}

// systemd's credential gives a service its password whatever the file
// holds, and is never written anywhere.
TEST_F(KeyringAbsent, ACredentialFromSystemdGivesThePassword) {
  struct Case {
    const char* label;
    std::string credential;  // no file when empty
    bool fileInKeyring;
    PasswordPlace place;
    const char* password;
    enum { kFile, kFifo, kLink } kind = kFile;
  };
  const Case cases[] = {
      {"instead_of_the_keyring", "from systemd\n", true, PasswordPlace::Credential, "from systemd"},
      {"over_the_file", "cr\xE9" "dential\r\n", false, PasswordPlace::Credential, "cr\xE9" "dential"},
      {"empty_is_none", "\n", false, PasswordPlace::File, "in file"},
      {"oversized_is_none", std::string(3000, 'x'), true, PasswordPlace::Lost, ""},
      {"absent", "", false, PasswordPlace::File, "in file"},
      // Nothing writes to it: opened to be read, it would hang the start.
      {"fifo_is_none", "", false, PasswordPlace::File, "in file", Case::kFifo},
      // systemd may hand the credential over as a link to it.
      {"link_is_followed", "linked\n", true, PasswordPlace::Credential, "linked", Case::kLink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder credentials;
    const std::string name = credentials.PathOf(AccountSources::kCredentialName);
    if (c.kind == Case::kFifo) {
      ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    } else if (c.kind == Case::kLink) {
      credentials.Write("target", c.credential);
      std::filesystem::create_symlink(credentials.PathOf("target"), name);
    } else if (!c.credential.empty()) {
      credentials.Write(AccountSources::kCredentialName, c.credential);
    }
    WriteFile(Make("joe", "in file", true), c.fileInKeyring);
    const std::string before = TempFolder::Read(File());
    AccountSources sources = Sources();
    sources.credentialsFolder = credentials.Folder();
    Account account;
    const AccountLoad load = LoadAccount(sources, kServers, account);
    EXPECT_EQ(load.place, c.place);
    EXPECT_EQ(account.Password(), c.password);
    EXPECT_EQ(account.UserId(), "joe");
    EXPECT_TRUE(account.IsVerified());
    EXPECT_EQ(TempFolder::Read(File()), before);
  }
}

// A verification records its flag only: the password it was made with may
// be the keyring's or a credential's, and is never written to the file.
TEST_F(KeyringAbsent, AVerificationRecordsTheFlagAlone) {
  struct Case {
    const char* label;
    bool fileInKeyring;
    const char* fileUser;  // nullptr: no file
    bool recorded;
    const char* filePassword;  // in the file afterwards
  };
  const Case cases[] = {
      {"password_in_the_keyring", true, "joe", true, ""},
      {"password_from_a_credential", false, "joe", true, "in file"},
      {"file_of_another_account", false, "ann", false, "in file"},
      {"no_file", false, nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(File());
    if (c.fileUser != nullptr) WriteFile(Make(c.fileUser, "in file", false), c.fileInKeyring);
    const std::string before = c.fileUser != nullptr ? TempFolder::Read(File()) : "";
    EXPECT_EQ(SaveVerified(File(), kServers, Make("joe", "not for the file", true)), c.recorded);
    if (c.fileUser == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(File()));
      continue;
    }
    if (!c.recorded) {
      EXPECT_EQ(TempFolder::Read(File()), before);
      continue;
    }
    bool inKeyring = false;
    const Account stored = FromFile(&inKeyring);
    EXPECT_EQ(stored.Password(), c.filePassword);
    EXPECT_EQ(inKeyring, c.fileInKeyring);
    EXPECT_TRUE(stored.IsVerified());
    EXPECT_EQ(TempFolder::Read(File()).find(ScrambleText("not for the file")), std::string::npos);
  }
}

// ---- a locked keyring whose unlock prompt is dismissed

using KeyringDismissed = StoreTest;

TEST_F(KeyringDismissed, ALockedKeyringLeavesTheFileAlone) {
  std::string password;
  EXPECT_EQ(keyring_.Lookup("USA", "joe", password), Keyring::Result::Refused);
  EXPECT_NE(keyring_.Store("USA", "joe", "pw"), Keyring::Result::Done);

  for (const bool fileInKeyring : {true, false}) {
    SCOPED_TRACE(fileInKeyring ? "password in the keyring" : "password in the file");
    WriteFile(Make("joe", "pw", true), fileInKeyring);
    const std::string before = TempFolder::Read(File());
    Account account;
    const AccountLoad load = LoadAccount(Sources(), kServers, account);
    EXPECT_EQ(load.place, fileInKeyring ? PasswordPlace::Lost : PasswordPlace::File);
    EXPECT_EQ(account.Password(), fileInKeyring ? "" : "pw");
    EXPECT_EQ(TempFolder::Read(File()), before);
  }
}

}  // namespace

// The program's start and account dialog with the desktop's keyring. Run by
// keyring-session.sh, which names its bus in QUORREL_TEST_KEYRING; skipped
// elsewhere, so that no test touches the tester's own keyring.
#include "app/AccountDialog.h"
#include "app/BidListView.h"
#include "app/MainFrame.h"
#include "app/Services.h"
#include "keyring/Keyring.h"
#include "site/AccountFile.h"
#include "support/PracticeSiteFixture.h"
#include "support/ProgramFolder.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <wx/stattext.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Every box and dialog answered with Cancel, unseen; for the account
// dialog, the words it has about where the password is kept.
class RecordDialogs : public wxModalDialogHook {
 public:
  RecordDialogs() { Register(); }
  ~RecordDialogs() override { Unregister(); }
  std::vector<std::string> seen;
  std::string passwordPlace;

 protected:
  int Enter(wxDialog* dialog) override {
    auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
    seen.push_back(dialog->GetTitle().utf8_string() +
                   (box != nullptr ? ": " + box->GetMessage().utf8_string() : std::string()));
    if (dynamic_cast<AccountDialog*>(dialog) != nullptr) {
      passwordPlace = Control<wxStaticText>(dialog, AccountDialog::kPasswordPlaceId)->GetLabel().utf8_string();
      std::replace(passwordPlace.begin(), passwordPlace.end(), '\n', ' ');  // wrapped to the dialog
    }
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
};

class KeyringWindow : public PracticeSiteFixture {
 protected:
  void SetUp() override {
    const char* mode = std::getenv("QUORREL_TEST_KEYRING");
    if (mode == nullptr) GTEST_SKIP() << "runs on a bus of its own, under keyring-session.sh";
    mode_ = mode;
    PracticeSiteFixture::SetUp();
    WriteQuietSettings(folder_.PathOf("quorrel.xml"));
  }
  void TearDown() override {
    if (site_) PracticeSiteFixture::TearDown();
  }
  void WriteAccount(bool inKeyring) {
    Account account;
    ASSERT_TRUE(account.SetAccount(ServerList(serversPath_), "sniper", "s3cret", "USA"));
    account.SetVerified(true);
    ASSERT_TRUE(SaveAccountFile(folder_.PathOf("account.cfg"), account, inKeyring));
  }
  Account OnDisk() const {
    Account account;
    EXPECT_TRUE(LoadAccountFile(folder_.PathOf("account.cfg"), ServerList(serversPath_), account));
    return account;
  }
  static void Command(MainFrame& frame, int id) {
    wxCommandEvent command(wxEVT_MENU, id);
    command.SetEventObject(&frame);
    frame.ProcessWindowEvent(command);
  }

  std::string mode_;
};

// An account.cfg as older copies wrote it: with a keyring its password
// moves there and the snipe still signs in with it; without one it stays
// where it was, and the account dialog says so.
TEST_F(KeyringWindow, AnOldAccountFileAtTheStart) {
  WriteAccount(false);
  const std::string before = TempFolder::Read(folder_.PathOf("account.cfg"));
  const std::uint32_t item = site_->AddAuction("Pocket watch", 8, 5.0, "rival");
  ASSERT_TRUE(WriteBidList(folder_.PathOf("bids.xml"), {{item, 20.0f, 4}}));

  RecordDialogs dialogs;
  Services services(DataPaths(folder_.PathOf("quorrel")));
  auto* frame = new MainFrame(services);
  EXPECT_TRUE(frame->Initialize());
  const auto status = [&] {
    const auto& rows = frame->List().Shown().rows;
    return rows.size() == 1 ? rows[0].status : BidStatus::Unknown;
  };
  EXPECT_TRUE(PumpUntil([&] { return status() == BidStatus::Won; }, std::chrono::seconds(25)));
  EXPECT_EQ(Logged("/ws/AcceptBid").size(), 1u);
  EXPECT_EQ(frame->List().Shown().account.Password(), "s3cret");
  EXPECT_TRUE(dialogs.seen.empty()) << "nothing to tell";

  Command(*frame, BidListView::kAccount);
  if (mode_ == "unlocked") {
    EXPECT_EQ(dialogs.passwordPlace, AccountDialog::kKeptInKeyring);
    EXPECT_EQ(OnDisk().Password(), "") << "no password on disk";
    EXPECT_TRUE(OnDisk().IsVerified());
    std::string password;
    EXPECT_EQ(Keyring().Lookup("USA", "sniper", password), Keyring::Result::Done);
    EXPECT_EQ(password, "s3cret");
  } else {
    EXPECT_EQ(dialogs.passwordPlace, AccountDialog::kKeptInFile);
    EXPECT_EQ(TempFolder::Read(folder_.PathOf("account.cfg")), before);
  }
  delete frame;
}

// Where the file says the password is in a keyring that does not give it,
// the user is told and asked again; the file is left as it was.
TEST_F(KeyringWindow, APasswordTheKeyringDoesNotGive) {
  if (mode_ == "unlocked") GTEST_SKIP() << "the keyring gives it";
  WriteAccount(true);
  const std::string before = TempFolder::Read(folder_.PathOf("account.cfg"));
  RecordDialogs dialogs;
  Services services(DataPaths(folder_.PathOf("quorrel")));
  auto* frame = new MainFrame(services);
  EXPECT_TRUE(frame->Initialize());
  ASSERT_TRUE(PumpUntil([&] { return !dialogs.seen.empty(); }));
  PumpUntil([&] { return dialogs.seen.size() >= 2; }, std::chrono::milliseconds(500));
  EXPECT_EQ(dialogs.seen[0], std::string("Quorrel error: ") + BidListView::kPasswordLost);
  EXPECT_EQ(TempFolder::Read(folder_.PathOf("account.cfg")), before);
  // Only the first list of a run asks for the account.
  if (dialogs.seen.size() > 1) {
    EXPECT_EQ(dialogs.seen[1], "Ebay account info");
  }
  EXPECT_EQ(frame->List().Shown().account.UserId(), "sniper");
  dialogs.seen.clear();

  // Entered again, the password is used but not written to the file.
  std::string place;
  wxTheApp->CallAfter([&] {
    auto* dialog = OpenDialog<AccountDialog>();
    ASSERT_NE(dialog, nullptr);
    place = Control<wxStaticText>(dialog, AccountDialog::kPasswordPlaceId)->GetLabel().utf8_string();
    std::replace(place.begin(), place.end(), '\n', ' ');
    Type(Control<wxTextCtrl>(dialog, AccountDialog::kPasswordId), "again");
    Click(dialog->FindWindow(wxID_OK));
  });
  {
    // Only the account dialog is run here; it must not be answered unseen.
    dialogs.Unregister();
    Command(*frame, BidListView::kAccount);
    dialogs.Register();
  }
  EXPECT_EQ(place, AccountDialog::kKeptUntilEnd);
  EXPECT_TRUE(PumpUntil([&] { return frame->List().Shown().account.Password() == "again"; }));
  PumpUntil([&] { return !dialogs.seen.empty(); }, std::chrono::milliseconds(500));
  EXPECT_TRUE(dialogs.seen.empty()) << "the dialog said so already";
  delete frame;
  bool inKeyring = false;
  Account onDisk;
  EXPECT_TRUE(LoadAccountFile(folder_.PathOf("account.cfg"), ServerList(serversPath_), onDisk, &inKeyring));
  EXPECT_TRUE(inKeyring);
  EXPECT_EQ(onDisk.Password(), "");
}

// A new account in the dialog replaces the old one's keyring item.
TEST_F(KeyringWindow, ANewAccountRemovesTheOldItem) {
  if (mode_ != "unlocked") GTEST_SKIP() << "needs a keyring that answers";
  WriteAccount(false);
  Services services(DataPaths(folder_.PathOf("quorrel")));
  auto* frame = new MainFrame(services);
  EXPECT_TRUE(frame->Initialize());
  std::string password;
  ASSERT_TRUE(PumpUntil([&] { return frame->List().Shown().account.Password() == "s3cret"; })) << "loaded";
  EXPECT_EQ(OnDisk().Password(), "") << "moved";

  wxTheApp->CallAfter([] {
    auto* dialog = OpenDialog<AccountDialog>();
    ASSERT_NE(dialog, nullptr);
    Type(Control<wxTextCtrl>(dialog, AccountDialog::kUserId), "ann");
    Type(Control<wxTextCtrl>(dialog, AccountDialog::kPasswordId), "annpw");
    Click(dialog->FindWindow(wxID_OK));
  });
  Command(*frame, BidListView::kAccount);
  ASSERT_TRUE(PumpUntil([&] { return OnDisk().UserId() == "ann"; }));
  ASSERT_TRUE(PumpUntil([&] { return Keyring().Lookup("USA", "sniper", password) == Keyring::Result::NotFound; }));
  EXPECT_EQ(Keyring().Lookup("USA", "ann", password), Keyring::Result::Done);
  EXPECT_EQ(password, "annpw");
  EXPECT_EQ(OnDisk().Password(), "");
  delete frame;
}

}  // namespace

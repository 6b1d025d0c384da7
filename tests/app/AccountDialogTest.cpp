/*
 * Drives the account dialog through its controls against the practice site fixture, and checks
 * what it shows, what GetAccount hands back and which message boxes it raises. Each test gets a
 * fresh ServerList from the fixture's servers file, or from a doctored copy of it, and every
 * dialog shares one HttpClient, one user interface and a logs folder. Tests that need the dialog
 * modal do their clicking inside RunModal's callback. Where OK might leave the dialog open, the
 * callback ends the modal loop itself so the test cannot hang. The boxes raised are recorded in
 * boxes_.boxes and checked afterwards.
 */
#include "app/AccountDialog.h"

#include "app/HyperLink.h"
#include "app/WxUserInterface.h"
#include "net/HttpClient.h"
#include "site/ServerList.h"
#include "support/PracticeSiteFixture.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <wx/stattext.h>

#include <algorithm>
#include <filesystem>

namespace {

class AccountDialogTest : public PracticeSiteFixture {
 protected:
  void SetUp() override {
    PracticeSiteFixture::SetUp();
    // Created before any dialog opens, because a failed sign-in must be able to write account.html
    // into this folder.
    std::filesystem::create_directory(folder_.PathOf("logs"));
    // Rebuilt for every test, so a test that swaps in a doctored list (NeverSignIn, the Latin-1
    // file) affects only itself.
    servers_ = std::make_unique<ServerList>(serversPath_);
  }

  // A servers.xml whose sign-in never works.
  void NeverSignIn() {
    std::string servers = TempFolder::Read(serversPath_);
    const std::string welcome = "<![CDATA[Welcome back, ]]>";
    // The welcome text must be present: if find returns npos, std::string::replace throws
    // std::out_of_range instead of quietly leaving the file unchanged.
    servers.replace(servers.find(welcome), welcome.size(), "never matches");
    // Written under a new name so serversPath_ still holds the unchanged file.
    servers_ = std::make_unique<ServerList>(folder_.Write("never.xml", servers));
  }

  std::unique_ptr<AccountDialog> Open(const Account& account) {
    // The logs path ends in a slash, and the failed-link test expects that exact prefix in front
    // of account.html.
    return std::make_unique<AccountDialog>(nullptr, account, *servers_, client_, ui_,
                                           folder_.PathOf("logs/"));
  }
  static wxString StatusShown(AccountDialog& d) {
    auto* link = Control<HyperLink>(&d, AccountDialog::kFailedLinkId);
    auto* label = Control<wxStaticText>(&d, AccountDialog::kStatusId);
    // A visible link means the failed case, so its label gets the prefix "link:", giving
    // "link:Failed". Otherwise the plain label, such as "Verified", is returned.
    return link->IsShown() ? "link:" + link->GetLabel() : label->GetLabel();
  }

  MessageBoxAnswerer boxes_;
  WxUserInterface ui_;
  HttpClient client_{ui_};
  std::unique_ptr<ServerList> servers_;
};

TEST_F(AccountDialogTest, OpensWithTheAccountAndItsLocation) {
  Account account;
  ASSERT_TRUE(account.SetAccount(*servers_, "joe", "pw", "UK"));
  auto dialog = Open(account);
  EXPECT_EQ(dialog->GetTitle(), "Ebay account info");
  EXPECT_EQ(Control<wxTextCtrl>(dialog.get(), AccountDialog::kUserId)->GetValue(), "joe");
  EXPECT_TRUE(Control<wxTextCtrl>(dialog.get(), AccountDialog::kPasswordId)->HasFlag(wxTE_PASSWORD));
  auto* location = Control<wxComboBox>(dialog.get(), AccountDialog::kLocationId);
  // The three entries come from the fixture's servers file, one per server listed there.
  EXPECT_EQ(location->GetCount(), 3u);  // USA, UK, USA (secure)
  EXPECT_EQ(location->GetValue(), "UK");
  EXPECT_EQ(StatusShown(*dialog), "Unverified");
}

// The dialog says where the password is kept, and never that it is
// encrypted when it is only scrambled.
TEST_F(AccountDialogTest, SaysWhereThePasswordIsKept) {
  auto dialog = Open(Account());
  // Labels sit one level below the dialog's direct children, so both levels are walked. Newlines
  // become spaces so that a phrase wrapped across lines still matches.
  const auto texts = [&] {
    std::string all;
    for (wxWindow* window : dialog->GetChildren()) {
      for (wxWindow* inner : window->GetChildren()) {
        if (auto* label = dynamic_cast<wxStaticText*>(inner)) all += label->GetLabelText().utf8_string() + "|";
      }
    }
    std::replace(all.begin(), all.end(), '\n', ' ');
    return all;
  };
  // A blank Account opens showing the file wording.
  EXPECT_NE(texts().find(AccountDialog::kKeptInFile), std::string::npos) << texts();
  EXPECT_EQ(texts().find("encrypted and"), std::string::npos);
  using Place = AccountDialog::PasswordPlace;
  const std::pair<Place, const char*> places[] = {{Place::Keyring, AccountDialog::kKeptInKeyring},
                                                  {Place::UntilEnd, AccountDialog::kKeptUntilEnd},
                                                  {Place::File, AccountDialog::kKeptInFile}};
  for (const auto& [place, words] : places) {
    dialog->ShowPasswordPlace(place);
    EXPECT_NE(texts().find(words), std::string::npos) << texts();
    // "scrambled" must appear for File and must be absent for the other two places.
    EXPECT_EQ(texts().find("scrambled") != std::string::npos, place == Place::File) << texts();
  }
}

// Remove account leaves no user id or password for OK to save.
TEST_F(AccountDialogTest, RemoveAccountEmptiesIt) {
  Account account;
  ASSERT_TRUE(account.SetAccount(*servers_, "joe", "pw", "UK"));
  account.SetVerified(true);
  auto dialog = Open(account);
  const int result = RunModal(*dialog, [&] {
    Click(dialog->FindWindow(AccountDialog::kRemoveId));
    Click(dialog->FindWindow(wxID_OK));
    // Only ended here if OK failed to close the dialog, so a failure shows up in the result
    // instead of as a hang.
    if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
  });
  EXPECT_EQ(result, wxID_OK);
  EXPECT_EQ(dialog->GetAccount().UserId(), "");
  EXPECT_EQ(dialog->GetAccount().Password(), "");
  // Removal clears the verified flag as well as the user id and password.
  EXPECT_FALSE(dialog->GetAccount().IsVerified());
}

// A verified account opens verified; any edit, or another location chosen,
// makes it unverified; typing a location does not.
TEST_F(AccountDialogTest, EditsUnverify) {
  Account account;
  ASSERT_TRUE(account.SetAccount(*servers_, "joe", "pw", "USA"));
  account.SetVerified(true);
  auto dialog = Open(account);
  EXPECT_EQ(StatusShown(*dialog), "Verified");
  auto* location = Control<wxComboBox>(dialog.get(), AccountDialog::kLocationId);
  // A value set into the text part, not chosen from the list, leaves the status Verified.
  location->SetValue("US");
  EXPECT_EQ(StatusShown(*dialog), "Verified");
  // Choosing a different list entry is an edit, and it clears both the status and the account's
  // flag.
  Choose(location, "UK");
  EXPECT_EQ(StatusShown(*dialog), "Unverified");
  EXPECT_FALSE(dialog->GetAccount().IsVerified());

  auto again = Open(account);
  // A password edit on its own also makes the account unverified.
  Type(Control<wxTextCtrl>(again.get(), AccountDialog::kPasswordId), "other");
  EXPECT_EQ(StatusShown(*again), "Unverified");
}

// Typed in, verified against the site (the window answers meanwhile: the
// status says "Checking..." until the reply comes), taken with OK.
TEST_F(AccountDialogTest, VerifyThenOk) {
  auto dialog = Open(Account());
  const int result = RunModal(*dialog, [&] {
    Type(Control<wxTextCtrl>(dialog.get(), AccountDialog::kUserId), "ann");
    Type(Control<wxTextCtrl>(dialog.get(), AccountDialog::kPasswordId), "s3cret");
    Choose(Control<wxComboBox>(dialog.get(), AccountDialog::kLocationId), "UK");
    Click(dialog->FindWindow(AccountDialog::kVerifyId));
    // If this ASSERT fails it returns only from the callback, not from the test.
    ASSERT_TRUE(PumpUntil([&] { return StatusShown(*dialog) != "Checking..."; }));
    EXPECT_EQ(StatusShown(*dialog), "Verified");
    Click(dialog->FindWindow(wxID_OK));
  });
  EXPECT_EQ(result, wxID_OK);
  EXPECT_EQ(dialog->GetAccount().UserId(), "ann");
  EXPECT_EQ(dialog->GetAccount().Password(), "s3cret");
  EXPECT_EQ(dialog->GetAccount().Profile().name, "UK");
  EXPECT_TRUE(dialog->GetAccount().IsVerified());
  EXPECT_EQ(Logged("/ws/SignIn").size(), 2u);
}

// Once verified, OK takes the account as it was verified: a location typed
// afterwards is not applied.
TEST_F(AccountDialogTest, VerifiedAccountIsNotReread) {
  auto dialog = Open(Account());
  RunModal(*dialog, [&] {
    Type(Control<wxTextCtrl>(dialog.get(), AccountDialog::kUserId), "ann");
    Click(dialog->FindWindow(AccountDialog::kVerifyId));
    ASSERT_TRUE(PumpUntil([&] { return StatusShown(*dialog) != "Checking..."; }));
    // Set after verification. OK must ignore it: the location stays "USA" and no server box
    // appears, unlike the unknown-location test below.
    Control<wxComboBox>(dialog.get(), AccountDialog::kLocationId)->SetValue("Atlantis");
    Click(dialog->FindWindow(wxID_OK));
  });
  EXPECT_EQ(dialog->GetAccount().Profile().name, "USA");
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(AccountDialogTest, FailedSignInShowsALinkToTheReply) {
  NeverSignIn();
  auto dialog = Open(Account());
  RunModal(*dialog, [&] {
    Type(Control<wxTextCtrl>(dialog.get(), AccountDialog::kUserId), "ann");
    Click(dialog->FindWindow(AccountDialog::kVerifyId));
    ASSERT_TRUE(PumpUntil([&] { return StatusShown(*dialog) != "Checking..."; }));
    dialog->EndModal(wxID_CANCEL);
  });
  // Read after the dialog has closed: the status is still the failed link.
  EXPECT_EQ(StatusShown(*dialog), "link:Failed");
  EXPECT_EQ(Control<HyperLink>(dialog.get(), AccountDialog::kFailedLinkId)->GetURL(),
            "file://" + folder_.PathOf("logs/") + "account.html");
  EXPECT_TRUE(std::filesystem::exists(folder_.PathOf("logs/account.html")));
}

TEST_F(AccountDialogTest, NoResponseAfterTheClientsBox) {
  // With the site stopped, the verify request gets no reply. The client raises a single box, and
  // the status then reports no response.
  site_->Stop();
  auto dialog = Open(Account());
  RunModal(*dialog, [&] {
    Click(dialog->FindWindow(AccountDialog::kVerifyId));
    ASSERT_TRUE(PumpUntil([&] { return StatusShown(*dialog) != "Checking..."; }));
    dialog->EndModal(wxID_CANCEL);
  });
  EXPECT_EQ(StatusShown(*dialog), "No response from Ebay");
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].title, "Quorrel error");
}

// Texts that are not UTF-8 (a servers.xml in ISO-8859-1, an account.cfg
// written by another program) show as Latin-1; left unchanged they go back
// as the very bytes they came from, so that the location can be saved and
// the user id and password are not re-encoded.
TEST_F(AccountDialogTest, UnchangedTextsKeepTheirBytes) {
  std::string servers = TempFolder::Read(serversPath_);
  const std::string uk = "<server name=\"UK\">";
  // The UK server is renamed with a single Latin-1 byte, and the XML declaration added below names
  // ISO-8859-1.
  servers.replace(servers.find(uk), uk.size(), "<server name=\"\xD6sterreich\">");
  servers_ = std::make_unique<ServerList>(
      folder_.Write("latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n" + servers));
  Account account;
  ASSERT_TRUE(account.SetAccount(*servers_, "j\xF6rg", "p\xE4ss", "USA"));
  auto dialog = Open(account);
  // The control shows the UTF-8 form of the same letter that the account held as one Latin-1 byte.
  EXPECT_EQ(Control<wxTextCtrl>(dialog.get(), AccountDialog::kUserId)->GetValue(), wxString::FromUTF8("j\xC3\xB6rg"));
  const int result = RunModal(*dialog, [&] {
    Choose(Control<wxComboBox>(dialog.get(), AccountDialog::kLocationId), wxString::FromUTF8("\xC3\x96sterreich"));
    Click(dialog->FindWindow(wxID_OK));
    if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
  });
  EXPECT_EQ(result, wxID_OK);
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_EQ(dialog->GetAccount().Profile().name, "\xD6sterreich");
  // Untouched fields come back as the original single bytes, not as their UTF-8 re-encoding.
  EXPECT_EQ(dialog->GetAccount().UserId(), "j\xF6rg");
  EXPECT_EQ(dialog->GetAccount().Password(), "p\xE4ss");

  // An edited field gives what the user typed.
  auto edited = Open(dialog->GetAccount());
  RunModal(*edited, [&] {
    Type(Control<wxTextCtrl>(edited.get(), AccountDialog::kUserId), wxString::FromUTF8("j\xC3\xB6rg2"));
    Click(edited->FindWindow(wxID_OK));
    if (edited->IsModal()) edited->EndModal(wxID_CANCEL);
  });
  // An edited field is returned as UTF-8, while the untouched password and location keep their
  // Latin-1 bytes.
  EXPECT_EQ(edited->GetAccount().UserId(), "j\xC3\xB6rg2");
  EXPECT_EQ(edited->GetAccount().Password(), "p\xE4ss");
  EXPECT_EQ(edited->GetAccount().Profile().name, "\xD6sterreich");
}

// A location that servers.xml does not have keeps the dialog open with the
// configuration message.
TEST_F(AccountDialogTest, UnknownLocationKeepsTheDialogOpen) {
  auto dialog = Open(Account());
  bool stillOpen = false;
  const int result = RunModal(*dialog, [&] {
    Control<wxComboBox>(dialog.get(), AccountDialog::kLocationId)->SetValue("Atlantis");
    Click(dialog->FindWindow(wxID_OK));
    // OK with a location missing from servers.xml leaves the dialog modal, so the test ends it
    // with Cancel itself.
    stillOpen = dialog->IsModal();
    dialog->EndModal(wxID_CANCEL);
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(result, wxID_CANCEL);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].title, AccountDialog::kServerErrorCaption);
  EXPECT_EQ(boxes_.boxes[0].message, AccountDialog::kServerError);
  // The style bits must include the information icon.
  EXPECT_TRUE(boxes_.boxes[0].style & wxICON_INFORMATION);
}

}  // namespace

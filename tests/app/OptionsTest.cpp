/*
 * Checks the autostart desktop entry helpers, then drives the Options dialog of a live MainFrame.
 * The helper tests cover quoting of the Exec value, writing, rewriting and deleting the entry
 * under XDG_CONFIG_HOME/autostart, reading its target back, and failing quietly when the folder
 * cannot be made. The fixture builds a MainFrame on a prepared program folder. Each dialog run
 * queues a CallAfter that finds the open dialog, sets its boxes and clicks a button; the menu
 * command is sent only after that, because the dialog's modal loop is what runs the queued call.
 */
#include "app/OptionsDialog.h"
#include "app/StartupEntry.h"

#include "app/MainFrame.h"
#include "app/Services.h"
#include "site/Account.h"
#include "site/AccountFile.h"
#include "site/ExecutablePath.h"
#include "support/ProgramFolder.h"
#include "support/TempFolder.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(StartupEntry, ExecIsQuotedAsTheFormatWants) {
  // The whole path is always put in double quotes.
  EXPECT_EQ(ExecValue("/opt/quorrel/quorrel"), "\"/opt/quorrel/quorrel\"");
  // A percent sign is doubled, so "50% off" becomes "50%% off".
  EXPECT_EQ(ExecValue("/home/a b/50% off/q"), "\"/home/a b/50%% off/q\"");
  // A quote, dollar or backtick gets a backslash that is itself doubled, so each quote in the path
  // is written as two backslashes and a quote.
  EXPECT_EQ(ExecValue("/x/\"q\"$HOME`"), "\"/x/\\\\\"q\\\\\"\\\\$HOME\\\\`\"");
  // One backslash in the path becomes four in the value.
  EXPECT_EQ(ExecValue("/x\\y"), "\"/x\\\\\\\\y\"");
}

// Written when on, rewritten for the new place of a moved program, deleted
// when off.
TEST(StartupEntry, WrittenRewrittenAndDeleted) {
  const std::string path = StartupEntryPath();
  // The entry's place follows XDG_CONFIG_HOME, which the test environment points at a folder of
  // its own.
  ASSERT_EQ(path, std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart/Quorrel.desktop");
  ASSERT_TRUE(SetStartupEntry(true, "/opt/quorrel/quorrel"));
  EXPECT_EQ(TempFolder::Read(path),
            "[Desktop Entry]\nType=Application\nName=Quorrel\nComment=Quorrel\n"
            "Exec=\"/opt/quorrel/quorrel\"\n");
  ASSERT_TRUE(SetStartupEntry(true, "/home/joe/moved here/quorrel"));
  EXPECT_NE(TempFolder::Read(path).find("Exec=\"/home/joe/moved here/quorrel\"\n"), std::string::npos);
  ASSERT_TRUE(SetStartupEntry(false, "/home/joe/moved here/quorrel"));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(SetStartupEntry(false, "/anything")) << "deleting a missing entry is no error";
}

TEST(StartupEntry, TargetReadsBackWhatWasWritten) {
  // Each path goes through one of the escapes checked above, so reading back undoes every one of
  // them.
  for (const char* path : {"/opt/quorrel/quorrel", "/home/a b/50% off/q", "/x/\"q\"$HOME`", "/x\\y"}) {
    ASSERT_TRUE(SetStartupEntry(true, path));
    EXPECT_EQ(StartupEntryTarget(), path);
  }
  ASSERT_TRUE(SetStartupEntry(false, "/anything"));
  EXPECT_EQ(StartupEntryTarget(), "");
}

TEST(StartupEntry, UnwritableFolderReportsNothingAndGivesFalse) {
  TempFolder folder;
  // A plain file named config means the autostart folder cannot be created beneath it.
  folder.Write("config", "a file, not a folder");
  // Saved first and put back after, so that later tests use the usual folder again.
  const std::string saved = std::getenv("XDG_CONFIG_HOME");
  ::setenv("XDG_CONFIG_HOME", folder.PathOf("config").c_str(), 1);
  EXPECT_FALSE(SetStartupEntry(true, "/opt/quorrel/quorrel"));
  ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

class OptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    PrepareProgramFolder(folder_);
    services_ = std::make_unique<Services>(DataPaths(folder_.PathOf("quorrel")));
    frame_ = new MainFrame(*services_);
    ASSERT_TRUE(frame_->Initialize());
  }
  void TearDown() override { delete frame_; }

  // Opens Options, sets the boxes, and presses `button`.
  void RunOptions(bool load, bool tray, bool updates, int button) {
    // The values are captured by copy because the lambda runs later, inside the dialog's modal
    // loop.
    wxTheApp->CallAfter([=] {
      auto* dialog = OpenDialog<OptionsDialog>();
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->GetTitle(), "Quorrel options");
      Control<wxCheckBox>(dialog, OptionsDialog::kLoadId)->SetValue(load);
      Control<wxCheckBox>(dialog, OptionsDialog::kTrayId)->SetValue(tray);
      Control<wxCheckBox>(dialog, OptionsDialog::kUpdatesId)->SetValue(updates);
      Click(dialog->FindWindow(button));
    });
    wxCommandEvent command(wxEVT_MENU, MainFrame::kOptions);
    frame_->ProcessWindowEvent(command);
  }

  TempFolder folder_;
  std::unique_ptr<Services> services_;
  MainFrame* frame_ = nullptr;
};

// Off until the user turns it on: the first start writes no entry. OK
// applies at once; Cancel changes nothing.
TEST_F(OptionsTest, OkAppliesAtOnceCancelChangesNothing) {
  const std::string entry = StartupEntryPath();
  EXPECT_FALSE(frame_->loadAutomatically);
  EXPECT_FALSE(std::filesystem::exists(entry)) << "the first start turns nothing on";
  // This first run only checks the box's default and its label, and then cancels.
  wxTheApp->CallAfter([] {
    auto* dialog = OpenDialog<OptionsDialog>();
    ASSERT_NE(dialog, nullptr);
    auto* load = Control<wxCheckBox>(dialog, OptionsDialog::kLoadId);
    EXPECT_FALSE(load->GetValue());
    EXPECT_EQ(load->GetLabel(), "Load automatically when the desktop session starts");
    Click(dialog->FindWindow(wxID_CANCEL));
  });
  wxCommandEvent command(wxEVT_MENU, MainFrame::kOptions);
  frame_->ProcessWindowEvent(command);

  // Every box is set here, yet Cancel leaves both the flag and the entry untouched.
  RunOptions(true, true, true, wxID_CANCEL);
  EXPECT_FALSE(frame_->loadAutomatically);
  EXPECT_FALSE(std::filesystem::exists(entry));

  // With the tray box off, OK also removes the tray icon at once.
  RunOptions(true, false, false, wxID_OK);
  EXPECT_TRUE(frame_->loadAutomatically);
  EXPECT_EQ(StartupEntryTarget(), ExecutablePath());
  EXPECT_FALSE(frame_->minimizeToTray);
  EXPECT_FALSE(frame_->checkUpdates);
  EXPECT_FALSE(frame_->HasTrayIcon());

  RunOptions(false, true, true, wxID_OK);
  EXPECT_FALSE(std::filesystem::exists(entry));
}

// With the option on, a start takes over only an entry that starts nothing
// (a program moved since); one that starts another existing copy (the
// installed one, while this one runs from a build folder) stays as it is,
// until the user turns the option on here.
TEST_F(OptionsTest, AStartLeavesAnotherCopysEntryAlone) {
  RunOptions(true, true, false, wxID_OK);
  // Saved so that each new frame built from the same services starts with the option on.
  frame_->SaveSettings();
  const std::string other = folder_.PathOf("installed-quorrel");
  folder_.Write("installed-quorrel", "#!/bin/sh\n");
  struct Case {
    std::string target;
    std::string after;
  };
  // The first target exists and is kept as it is. The second was never created, so it is taken
  // over for this executable.
  const Case cases[] = {{other, other}, {folder_.PathOf("moved-away"), ExecutablePath()}};
  for (const Case& c : cases) {
    ASSERT_TRUE(SetStartupEntry(true, c.target));
    // A fresh frame stands for a new start of the program.
    delete frame_;
    frame_ = new MainFrame(*services_);
    ASSERT_TRUE(frame_->Initialize());
    EXPECT_TRUE(frame_->loadAutomatically);
    EXPECT_EQ(StartupEntryTarget(), c.after) << c.target;
  }
  // Points the entry at the other copy again, so that the next line shows an explicit OK taking it
  // over.
  ASSERT_TRUE(SetStartupEntry(true, other));
  RunOptions(true, true, false, wxID_OK);
  EXPECT_EQ(StartupEntryTarget(), ExecutablePath()) << "asked from here, it starts this copy";
}

}  // namespace

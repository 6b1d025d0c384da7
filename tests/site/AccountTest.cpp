#include "site/Account.h"

#include "site/ServerList.h"

#include <gtest/gtest.h>

namespace {

const ServerList kShipped(QUORREL_SHIPPED_SERVERS);

TEST(Account, FreshAccountIsEmptyUsaUnverified) {
  const Account account;
  EXPECT_EQ(account.Profile().name, "USA");
  EXPECT_EQ(account.Profile().URL, "");
  EXPECT_EQ(account.UserId(), "");
  EXPECT_EQ(account.Password(), "");
  EXPECT_FALSE(account.IsVerified());
}

TEST(Account, UnknownLocationChangesNothing) {
  Account account;
  ASSERT_TRUE(account.SetAccount(kShipped, "joe", "secret", "USA"));
  account.SetVerified(true);
  const ServerProfile before = account.Profile();
  EXPECT_FALSE(account.SetAccount(kShipped, "ann", "other", "Atlantis"));
  EXPECT_EQ(account.UserId(), "joe");
  EXPECT_EQ(account.Password(), "secret");
  EXPECT_EQ(account.Profile().URL, before.URL);
  EXPECT_TRUE(account.IsVerified());
}

TEST(Account, SettingTheSameDataClearsVerified) {
  Account account;
  ASSERT_TRUE(account.SetAccount(kShipped, "joe", "secret", "USA"));
  EXPECT_EQ(account.Profile().URL, "127.0.0.1:8480");
  account.SetVerified(true);
  ASSERT_TRUE(account.SetAccount(kShipped, "joe", "secret", "USA"));
  EXPECT_FALSE(account.IsVerified());
}

// A new password leaves nothing of the old one in the buffer it reuses.
TEST(Account, ReplacedPasswordLeavesNoTrace) {
  Account account;
  const std::string old = "an old password long enough for the heap";
  ASSERT_TRUE(account.SetAccount(kShipped, "joe", old, "USA"));
  const char* buffer = account.Password().data();
  ASSERT_TRUE(account.SetAccount(kShipped, "joe", "new", "USA"));
  ASSERT_EQ(account.Password().data(), buffer) << "the buffer was not reused";
  const std::string& now = account.Password();
  EXPECT_EQ(now, "new");
  // The bytes behind the new text, up to where the old one ended.
  EXPECT_EQ(std::string(now.data() + now.size() + 1, old.size() - now.size() - 1),
            std::string(old.size() - now.size() - 1, '\0'));
}

}  // namespace

// Whether a password outlives its use in freed memory: this binary's own
// operator delete looks into every block the program's C++ code gives back
// while a check is armed, before the block is freed. It sees std::string
// buffers and everything else that goes through operator delete; libcurl's
// and OpenSSL's own buffers (malloc and free) are beyond it.
#include "bids/BidList.h"
#include "site/RequestTemplate.h"
#include "site/ServerList.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

std::atomic<const char*> needle{nullptr};
std::atomic<int> found{0};

void LookInto(void* block) {
  const char* sought = needle.load();
  if (block == nullptr || sought == nullptr) return;
  const std::size_t size = malloc_usable_size(block);
  const std::size_t length = std::strlen(sought);
  if (memmem(block, size, sought, length) != nullptr) ++found;
}

// Counts the freed blocks that still hold `secret` while alive.
class FreedCopies {
 public:
  explicit FreedCopies(const std::string& secret) : secret_(secret) {
    found = 0;
    needle = secret_.c_str();
  }
  ~FreedCopies() { needle = nullptr; }
  int Count() {
    needle = nullptr;
    return found.load();
  }

 private:
  const std::string secret_;  // freed after the check is disarmed
};

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  LookInto(block);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  LookInto(block);
  std::free(block);
}

namespace {

// A password long enough that no buffer on its way keeps it inside the
// string object itself, and one that encoding changes.
const std::string kPassword = "correct horse battery staple & 42% of it";
const std::string kEncoded = "correct%20horse%20battery%20staple%20%26%2042%25%20of%20it";

class FreedSecrets : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(list_.AccountRecord().SetAccount(ServerList(QUORREL_SHIPPED_SERVERS), "joe", kPassword, "USA"));
    Bid bid;
    ASSERT_TRUE(bid.SetItem(1234));
    bid_ = list_.BidAt(list_.AddBid(bid));
  }
  BidList list_;
  Bid* bid_ = nullptr;
};

const char* const kForm = "userid=%[USERID]&pass=%[PASSWORD]&item=%[ITEM]&maxbid=%[MAXBID]&key=%[BIDKEY]";

// A form expanded for the sign-in or a bid leaves no freed buffer with the
// password, encoded or not, once it is dropped.
TEST_F(FreedSecrets, AnExpandedFormLeavesNoCopyBehind) {
  for (const std::string& secret : {kEncoded, kPassword}) {
    FreedCopies copies(secret);
    {
      const WipedString bid = ExpandForm(*bid_, kForm);
      const WipedString account = ExpandAccountForm(list_.AccountRecord(), kForm);
      EXPECT_NE(bid.Get().find(kEncoded), std::string::npos);
      EXPECT_NE(account.Get().find(kEncoded), std::string::npos);
    }
    EXPECT_EQ(copies.Count(), 0) << secret;
  }
}

// The check sees what it is for: a form kept in a plain string is freed
// with the password in it.
TEST_F(FreedSecrets, APlainStringIsSeen) {
  FreedCopies copies(kEncoded);
  { const std::string plain = ExpandTemplate(*bid_, kForm); }
  EXPECT_GT(copies.Count(), 0);
}

}  // namespace

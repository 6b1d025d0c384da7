#include "bids/BidList.h"
#include "site/Account.h"
#include "site/AccountFile.h"
#include "site/ServerList.h"
#include "store/BidFile.h"
#include "store/XmlDocument.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A FIFO named like one of the data files is refused at once, never opened
// to wait for a writer that would not come, and what was there is kept.
TEST(DataFileKind, AFifoIsRefusedWithoutWaiting) {
  const struct {
    const char* name;
    std::function<bool(const std::string&)> load;  // true: loaded as a file
  } cases[] = {
      {"bids.xml",
       [](const std::string& path) {
         BidList list;
         UnreadBidFile unread;
         const bool loaded = LoadBidFile(path, list, unread);
         EXPECT_TRUE(unread.found);
         EXPECT_EQ(unread.keptAs, path + ".bad");
         return loaded;
       }},
      {"quorrel.xml",
       [](const std::string& path) {
         XmlDocument document;
         const bool loaded = document.Load(path);
         EXPECT_EQ(document.ErrorText(), "not a regular file");
         return loaded;
       }},
      {"account.cfg",
       [](const std::string& path) {
         const ServerList servers(QUORREL_SHIPPED_SERVERS);
         Account account;
         return LoadAccountFile(path, servers, account);
       }},
      {"servers.xml",
       [](const std::string& path) {
         std::vector<std::string> names;
         ServerList(path).ListServerNames(names);
         return !names.empty();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.PathOf(c.name);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Should the load wait for a writer after all, one comes late (and again
    // for every later wait), so that the test fails instead of hanging.
    std::atomic<bool> done{false};
    std::thread rescuer([&] {
      for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(10ms);
      while (!done) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        std::this_thread::sleep_for(50ms);
      }
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.load(path));
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    rescuer.join();
    EXPECT_LT(took, 2s);
    std::error_code error;
    EXPECT_FALSE(std::filesystem::is_regular_file(path, error)) << "nothing was written in its place";
  }
}

}  // namespace

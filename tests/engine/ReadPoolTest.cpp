// The pool of page reads against a site of the test's own that refuses
// reads for a while.
#include "engine/ReadPool.h"

#include "net/HttpClient.h"
#include "net/SiteRequest.h"
#include "support/RecordingUserInterface.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Delivered {
  std::string path;
  bool succeeded = false;
  std::string page;
  std::chrono::steady_clock::time_point at;
};

std::unique_ptr<SiteRequest> Read(const TestServer& server, const std::string& path) {
  auto request = std::make_unique<SiteRequest>();
  request->host = server.Host();
  request->path = path;
  return request;
}

}  // namespace

// A site that answers 429 or 503 with a Retry-After: the refused read is
// neither delivered nor shown, nothing more goes to that site before the
// time it asked for, and the read is then made again and delivered once.
// A 503 without one is a page like any other.
TEST(ReadPoolTest, RefusalsWithRetryAfterAreHonoured) {
  struct Case {
    int status;
    const char* retryAfter;  // null: none
    bool backsOff;
  };
  const Case cases[] = {{429, "1", true}, {503, "1", true}, {429, nullptr, true}, {503, nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.retryAfter ? " with Retry-After" : " without"));
    TestServer server;
    server.StampDates();
    std::mutex lock;
    std::vector<std::chrono::steady_clock::time_point> asked;
    server.server.Get("/item", [&](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> guard(lock);
      asked.push_back(std::chrono::steady_clock::now());
      if (asked.size() == 1) {
        res.status = c.status;
        if (c.retryAfter != nullptr) res.set_header("Retry-After", c.retryAfter);
        res.set_content("busy", "text/plain");
      } else {
        res.set_content("the page", "text/plain");
      }
    });
    ASSERT_TRUE(server.Start());
    RecordingUserInterface ui;
    HttpClient client(ui);
    std::condition_variable arrived;
    std::vector<Delivered> delivered;
    {
      ReadPool pool(client, [&](std::unique_ptr<SiteRequest> request) {
        std::lock_guard<std::mutex> guard(lock);
        delivered.push_back({request->path, request->succeeded, request->page, std::chrono::steady_clock::now()});
        arrived.notify_all();
      });
      const auto start = std::chrono::steady_clock::now();
      pool.Queue(Read(server, "/item"), 0);
      std::unique_lock<std::mutex> guard(lock);
      ASSERT_TRUE(arrived.wait_for(guard, 5s, [&] { return !delivered.empty(); }));
      guard.unlock();
      std::this_thread::sleep_for(200ms);
      guard.lock();
      ASSERT_EQ(delivered.size(), 1u);
      EXPECT_TRUE(delivered[0].succeeded);
      if (c.backsOff) {
        EXPECT_EQ(delivered[0].page, "the page");
        ASSERT_EQ(asked.size(), 2u);
        if (c.retryAfter != nullptr) {
          EXPECT_GE(asked[1] - asked[0], 1s) << "not before the time asked for";
        }
        EXPECT_LT(delivered[0].at - start, 4s);
      } else {
        EXPECT_EQ(delivered[0].page, "busy");
        EXPECT_EQ(asked.size(), 1u);
      }
    }
    EXPECT_TRUE(ui.Boxes().empty());
  }
}

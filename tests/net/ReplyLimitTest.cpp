#include "net/HttpClient.h"

#include "support/RecordingUserInterface.h"
#include "support/TestServer.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <string>

namespace {

constexpr std::size_t kLimit = 1024 * 1024;  // the limit the cases are given
constexpr std::size_t kBomb = 16 * kLimit;   // what the bombs decode to

std::string Gzip(const std::string& data) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : std::string();
}

std::string Brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return {};
  }
  out.resize(size);
  return out;
}

// A site that sends what no page should be: small on the wire, huge once
// decoded, never ending, or all headers.
class ReplyLimitTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string zeros(kBomb, '\0');
    gzipBomb_ = new std::string(Gzip(zeros));
    brotliBomb_ = new std::string(Brotli(zeros));
    doubleGzipBomb_ = new std::string(Gzip(*gzipBomb_));
  }
  static void TearDownTestSuite() {
    delete gzipBomb_;
    delete brotliBomb_;
    delete doubleGzipBomb_;
  }

  void SetUp() override {
    ASSERT_LT(gzipBomb_->size(), kLimit / 10);
    ASSERT_LT(brotliBomb_->size(), kLimit / 10);
    ASSERT_LT(doubleGzipBomb_->size(), kLimit / 10);
    server_.StampDates();
    auto& s = server_.server;
    const auto encoded = [&s](const char* path, const std::string* body, const char* encoding) {
      s.Get(path, [body, encoding](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", encoding);
        res.set_content(*body, "application/octet-stream");
      });
    };
    encoded("/gzip", gzipBomb_, "gzip");
    encoded("/brotli", brotliBomb_, "br");
    encoded("/gzip-gzip", doubleGzipBomb_, "gzip, gzip");
    s.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/html", [this](std::size_t, httplib::DataSink& sink) {
        static const std::string chunk(64 * 1024, 'x');
        // Bounded only so that a client without a limit cannot exhaust the test.
        if (endlessSent_ >= 16 * kBomb) {
          sink.done();
          return true;
        }
        endlessSent_ += chunk.size();
        return sink.write(chunk.data(), chunk.size());
      });
    });
    s.Get("/plain", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.get_param_value("size")), 'p'), "application/octet-stream");
    });
    s.Get("/headers", [](const httplib::Request&, httplib::Response& res) {
      const std::string filler(200, 'h');
      for (int i = 0; i < 2000; ++i) res.set_header("X-Filler-" + std::to_string(i), filler);
      res.set_content("small", "text/plain");
    });
    ASSERT_TRUE(server_.Start());
  }

  static std::string* gzipBomb_;
  static std::string* brotliBomb_;
  static std::string* doubleGzipBomb_;
  std::atomic<std::size_t> endlessSent_{0};
  RecordingUserInterface ui_;
  TestServer server_;
  HttpClient client_{ui_, HttpClient::Timeouts{std::chrono::seconds(10), std::chrono::seconds(10)}};
};

std::string* ReplyLimitTest::gzipBomb_ = nullptr;
std::string* ReplyLimitTest::brotliBomb_ = nullptr;
std::string* ReplyLimitTest::doubleGzipBomb_ = nullptr;

// Each reply that would decode past its limit fails with its own error as
// the bytes come, and leaves no page behind; a page just at the limit is
// still a page.
TEST_F(ReplyLimitTest, RepliesPastTheLimitFailWithTheirOwnError) {
  const std::string tooLarge = "12190 The site sent more than " + std::to_string(kLimit) + " bytes.";
  const struct {
    const char* path;
    std::string error;  // after "Error: "; empty: the exchange works
  } cases[] = {
      {"/gzip", tooLarge},
      {"/brotli", tooLarge},
      {"/gzip-gzip", tooLarge},
      {"/endless", tooLarge},
      {"/plain?size=16777216", tooLarge},
      {"/plain?size=1048577", tooLarge},
      {"/plain?size=1048576", ""},
      {"/headers", "12190 The site sent more than " + std::to_string(HttpClient::kHeaderLimit) +
                       " bytes of headers."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string page, date, error;
    ExchangeOptions options;
    options.replyLimit = kLimit;
    options.error = &error;
    options.deadline = std::chrono::seconds(30);
    const bool fetched = client_.Exchange("GET", server_.Host(), c.path, {}, page, date, options);
    if (c.error.empty()) {
      EXPECT_TRUE(fetched) << error;
      EXPECT_EQ(page.size(), kLimit);
      continue;
    }
    EXPECT_FALSE(fetched);
    EXPECT_EQ(error, "URL Get InternetReadFile - URL: " + server_.Host() + ".\nError: " + c.error);
    EXPECT_TRUE(page.empty());
  }
  // The endless body was cut off, not read to its end (the sockets' buffers
  // on both sides take some megabytes beyond the limit).
  EXPECT_LT(endlessSent_.load(), 4 * kBomb);
  EXPECT_TRUE(ui_.Boxes().empty());
}

// Without a limit of its own an exchange takes a page's, which a large but
// sound page stays under.
TEST_F(ReplyLimitTest, PagesTakeThePageLimit) {
  std::string page, date;
  const std::string within = "/plain?size=" + std::to_string(HttpClient::kPageLimit);
  EXPECT_TRUE(client_.HttpGet(server_.Host(), within, page, date));
  EXPECT_EQ(page.size(), HttpClient::kPageLimit);
  const std::string past = "/plain?size=" + std::to_string(HttpClient::kPageLimit + 1);
  EXPECT_FALSE(client_.HttpGet(server_.Host(), past, page, date));
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_NE(ui_.Boxes()[0].find("Error: 12190 The site sent more than 8388608 bytes."), std::string::npos);
}

}  // namespace

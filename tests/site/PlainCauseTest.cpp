#include "site/PlainCause.h"

#include "net/HttpClient.h"
#include "net/SiteRequest.h"
#include "support/PracticeSiteFixture.h"
#include "support/RecordingUserInterface.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

class PlainCauseTest : public PracticeSiteFixture {
 protected:
  // The error text the client gives for the item's page, as it comes.
  std::string FailureOf(const std::string& host, const std::string& fault) {
    const std::uint32_t item = site_->AddAuction("Vase", 600);
    EXPECT_TRUE(site_->SetFault(item, fault));
    SiteRequest request;
    request.host = host;
    request.path = "/ws/ViewItem?ViewItem&item=" + std::to_string(item);
    ExchangeOptions options;
    options.waitForBox = false;
    options.deadline = 2s;
    std::string error;
    options.error = &error;
    EXPECT_FALSE(client_.Fetch(request, options)) << fault;
    return error;
  }

  RecordingUserInterface ui_;
  HttpClient client_{ui_, HttpClient::Timeouts{5s, 1s}};
};

}  // namespace

// The texts the client really gives for each failure read as their causes.
TEST_F(PlainCauseTest, EachFailureOfTheClientInPlainWords) {
  const struct {
    std::string host;
    const char* fault;
    const char* plain;
  } cases[] = {
      {"127.0.0.1:1", "", "the site could not be reached: connection refused"},
      {site_->Host(), "stall", "the site did not answer in time"},
      {site_->Host(), "reset", "the connection was cut while the page came"},
      {site_->Host(), "nodate", "the site's reply had no Date header"},
  };
  for (const auto& c : cases) {
    const std::string error = FailureOf(c.host, c.fault);
    EXPECT_EQ(PlainCause(error), c.plain) << error;
  }
}

// The placement's own texts, certificate faults, and texts it does not
// know, which it leaves as they are.
TEST(PlainCause, TextsWithoutASiteToProvoke) {
  const struct {
    const char* error;
    const char* plain;
  } cases[] = {
      {"URL Get HttpSendRequest - URL: https://h:1.\nError: 12037 The certificate of h has expired or is not yet valid.",
       "the site's certificate has expired or is not yet valid"},
      {"URL Get HttpSendRequest - URL: https://h:1.\nError: 12045 The certificate of h is signed by an authority "
       "that is not trusted.",
       "the site's certificate is signed by an authority that is not trusted"},
      {"URL Get HttpSendRequest - URL: h:1.\nError: 12007 URL not resolved",
       "the site's name could not be found: check the connection"},
      {"No bid key in the setup reply", "the site's reply to the bid setup held no bid key"},
      {"The site answered 500 Internal Server Error", "the site answered 500 Internal Server Error"},
      {"Something new", "Something new"},
      {"Error: 99999 odd", "Error: 99999 odd"},
  };
  for (const auto& c : cases) EXPECT_EQ(PlainCause(c.error), c.plain) << c.error;
}

// An error status says what the site answered: its own phrase, kept to one
// visible line, or the standard one where it sent none.
TEST(PlainCause, AnErrorStatusInTheSitesOwnWords) {
  const struct {
    long status;
    std::string reason;
    std::string cause;
  } cases[] = {
      {500, "Internal Server Error", "The site answered 500 Internal Server Error"},
      {404, "", "The site answered 404 Not Found"},
      {503, "  ", "The site answered 503 Service Unavailable"},
      {502, "Bad\x1b[31m\tGateway\x7f", "The site answered 502 Bad[31mGateway"},
      {500, std::string(300, 'x'), "The site answered 500 " + std::string(80, 'x')},
      {599, "", "The site answered 599"},
  };
  for (const auto& c : cases) EXPECT_EQ(AnsweredCause(c.status, c.reason), c.cause);
  EXPECT_FALSE(IsErrorStatus(399));
  EXPECT_TRUE(IsErrorStatus(400));
  EXPECT_TRUE(IsErrorStatus(599));
  EXPECT_FALSE(IsErrorStatus(600));
}

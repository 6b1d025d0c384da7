/*
 * Checks a bid ahead of its moment on a worker thread started by the constructor. The thread reads
 * the item page with a 20-second deadline. If the page came and the account is verified, it signs
 * in through the shared sign-in. If asked to rehearse, and the page came and the sign-in did not
 * fail, it runs the bid setup on a lane of its own. It then hands the findings to `done_`, unless
 * abandoned. `Reasons` is static and turns findings into user-facing reasons without touching the
 * thread.
 */
#include "engine/PreMomentCheck.h"

#include "engine/SharedSignIn.h"
#include "net/HttpClient.h"
#include "net/SiteRequest.h"
#include "site/AccountVerifier.h"
#include "site/ItemPageReader.h"
#include "site/PlainCause.h"
#include "store/TextNumbers.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {
constexpr std::int64_t kSecond = 1'000'000;
// A check that takes longer than this says the site cannot be reached: by
// the moment, it would be no faster.
constexpr std::chrono::seconds kCheckDeadline{20};
}  // namespace

PreMomentCheck::PreMomentCheck(HttpClient& client, UserInterface& ui, SharedSignIn& signIns, const Bid& bid,
                               std::string logsFolder, bool rehearse, Done done)
    : client_(client),
      ui_(ui),
      signIns_(signIns),
      account_(bid.account ? *bid.account : Account()),
      bid_(bid),
      logsFolder_(std::move(logsFolder)),
      rehearse_(rehearse),
      done_(std::move(done)) {
  // The copied bid would still point at the caller's account; repointing it at the owned copy
  // keeps the thread off an account the caller may change or free.
  bid_.account = &account_;
  // Started last, once every member it reads is set.
  thread_ = std::thread([this] { Run(); });
}

PreMomentCheck::~PreMomentCheck() {
  // Every exchange in Run watches this flag, so the join below does not wait out a full deadline.
  abandon_ = true;
  if (thread_.joinable()) thread_.join();
}

void PreMomentCheck::Run() {
  auto findings = std::make_unique<Findings>();
  findings->bidId = bid_.Id();
  findings->page = ItemPageReader::MakeRequest(bid_);
  SiteRequest& page = *findings->page;
  ExchangeOptions options;
  options.waitForBox = false;
  options.deadline = kCheckDeadline;
  options.abandon = &abandon_;
  options.error = &page.error;
  findings->reached = client_.Fetch(page, options);
  findings->error = page.error;
  // Time from request sent to first byte. For example, 350 ms gives 350'000 here.
  if (page.succeeded) findings->exchange = page.timing.firstByte - page.timing.sent;
  if (page.succeeded && account_.IsVerified() && !abandon_) {
    ExchangeOptions signIn;
    signIn.waitForBox = false;
    signIn.deadline = kCheckDeadline;
    signIn.abandon = &abandon_;
    std::string error;
    signIn.error = &error;
    // A new password is a new sign-in; the key, kept for the run, holds
    // only a hash of it.
    const std::string site = account_.Profile().URL + "\n" + account_.UserId() + "\n" +
                             std::to_string(std::hash<std::string>{}(account_.Password()));
    // Checks on the same site, user and password within kShared reuse one sign-in; `signedIn`
    // stays empty when the account is not verified.
    findings->signedIn = signIns_.SignIn(
        site, [&] { return VerifyAccount(client_, ui_, account_, logsFolder_, signIn) == AccountStatus::Verified; },
        abandon_);
  }
  // `!= false` lets both an untried sign-in (empty) and a successful one through.
  if (rehearse_ && page.succeeded && findings->signedIn != false && !abandon_) {
    // On a connection of its own: the bid's lane is the placement's. The
    // sign-in above is the shared one; the setup adds none.
    const ServerProfile& profile = account_.Profile();
    ExchangeOptions setup;
    setup.waitForBox = false;
    setup.deadline = kCheckDeadline;
    setup.abandon = &abandon_;
    setup.caFile = profile.ca_file;
    setup.userAgent = profile.useragent;
    setup.lane = "rehearsal " + std::to_string(bid_.Id());
    findings->rehearsal = BidSetup::Run(client_, nullptr, bid_, setup);
    // The rehearsal lane is closed at once, so its connection is not left open.
    client_.CloseLane(profile.URL, profile.ca_file, setup.lane);
  }
  // When abandoned, the findings are dropped, so the owner never hears from a check it gave up.
  if (!abandon_ && done_) done_(std::move(findings));
  // Set after `done_` returns, so Finished() being true means the callback has already run or been
  // skipped.
  finished_ = true;
}

std::vector<std::string> PreMomentCheck::Reasons(const Bid& bid, const Account& account, const Findings& findings) {
  std::vector<std::string> reasons;
  if (!account.IsVerified()) {
    reasons.push_back("The account is not verified");
  } else if (findings.signedIn == false) {
    reasons.push_back("Signing in to the site fails");
  }
  if (!findings.reached) {
    reasons.push_back("The site cannot be reached" + (findings.error.empty() ? "" : ": " + findings.error));
    // An unreachable site gives no exchange time, price or rehearsal worth judging.
    return reasons;  // nothing read of the bid is new
  }
  if (findings.rehearsal) {
    const std::string reason = RehearsalReason(*findings.rehearsal);
    if (!reason.empty()) reasons.push_back(reason);
  }
  const std::optional<double> price = Amount(bid.currentBid);
  // Half a cent of tolerance: with a price of 10.00, a maximum of 10.00 or 10.004 gives a reason,
  // and 10.01 does not. A price with no digits skips the check.
  if (price && !(bid.MaxBid() > *price + 0.005)) {
    reasons.push_back("The maximum bid is not above the current bid (" + bid.currentBid + ")");
  }
  // For example, an exchange of 400 ms needs 1.8 s: a margin of 1 s gives a reason, and 2 s does
  // not.
  const std::int64_t needed = 2 * findings.exchange + kSecond;
  // Widened before multiplying so that seconds times a million cannot overflow.
  if (std::int64_t{bid.Margin()} * kSecond < needed) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "The margin of %d s is shorter than twice the site's exchange time plus a second (%.1f s)",
                  static_cast<int>(bid.Margin()), static_cast<double>(needed) / kSecond);
    reasons.push_back(text);
  }
  return reasons;
}

// Any outcome other than a found key counts as a failure.
std::string PreMomentCheck::RehearsalReason(const BidSetup& rehearsal) {
  if (rehearsal.outcome == BidSetup::Outcome::Key) return {};
  return std::string(kRehearsalFailed) + ": " + PlainCause(rehearsal.error);
}

std::optional<double> PreMomentCheck::Amount(const std::string& price) { return PriceAmount(price); }

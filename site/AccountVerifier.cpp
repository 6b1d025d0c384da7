/*
 * Signs in with the account's location profile and reports whether the reply matches the profile's
 * sign-in pattern. An optional pre-sign-in request goes first, and either request failing gives
 * NoResponse. A reply that doesn't match is saved to account.html in the logs folder and gives
 * Failed.
 */
#include "site/AccountVerifier.h"

#include "net/HttpClient.h"
#include "site/Account.h"
#include "site/PatternSearch.h"
#include "site/RequestTemplate.h"
#include "store/AtomicFile.h"

const char* AccountStatusText(AccountStatus status) {
  switch (status) {
    case AccountStatus::Unverified: return "Unverified";
    case AccountStatus::Verified: return "Verified";
    case AccountStatus::Failed: return "Failed";
    case AccountStatus::NoResponse: return "No response from Ebay";
    case AccountStatus::Checking: return "Checking...";
  }
  return "Unknown";
}

AccountStatus VerifyAccount(HttpClient& client, UserInterface& ui, const Account& account,
                            const std::string& logsFolder, const ExchangeOptions& given) {
  const ServerProfile& profile = account.Profile();
  std::string page, date;
  ExchangeOptions options = given;
  // The profile's certificate file and user agent override those in `given`; the other options
  // pass through.
  options.caFile = profile.ca_file;
  options.userAgent = profile.useragent;
  if (!profile.account.presigninobject.empty() &&
      !client.Exchange("POST", profile.URL, profile.account.presigninobject, {}, page, date, options)) {
    return AccountStatus::NoResponse;
  }
  if (!client.Exchange("POST", profile.URL, ExpandAccountTemplate(account, profile.account.HTTPObject),
                       ExpandAccountForm(account, profile.account.HTTPData).Get(), page, date, options)) {
    return AccountStatus::NoResponse;
  }
  std::string ignored;
  if (SearchPattern(profile.account.signinexp, page, ignored, ui,
                    "Malformed regular expression parsing sign-in reply\n") == PatternResult::Match) {
    return AccountStatus::Verified;
  }
  // The reply may hold personal data: the owner alone may read it.
  std::string saved;
  // Reserves a twentieth more than the page for the carriage returns added below.
  saved.reserve(page.size() + page.size() / 20);
  for (const char c : page) {
    // Each \n becomes \r\n; the file name is appended to logsFolder directly, so the folder must
    // end with a separator.
    if (c == '\n') saved += '\r';
    saved += c;
  }
  // The write's result is not checked: Failed is returned either way.
  WriteFileAtomically(logsFolder + "account.html", saved, FileAccess::OwnerOnly);
  return AccountStatus::Failed;
}

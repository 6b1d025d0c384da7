/*
 * Replaces the credentials only after the location's server profile loads, and clears verified, as
 * the new credentials are unchecked.
 */
#include "site/Account.h"

#include "site/ServerList.h"

bool Account::SetAccount(const ServerList& servers, const std::string& userId,
                         const std::string& password, const std::string& location) {
  if (!servers.LoadServerProfile(location, profile_)) return false;
  userId_ = userId;
  password_.Assign(password);
  verified_ = false;
  return true;
}

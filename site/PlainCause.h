#pragma once

#include <cstdint>
#include <string>

// An exchange's error text (the step, the site and the error number) told
// in plain words: "the site could not be reached: connection refused".
// Every error number the HTTP client gives is known here; any other text
// is returned as it is. Any thread.
std::string PlainCause(const std::string& errorText);

// An HTTP error status in plain words: "The site answered 500 Internal
// Server Error", the reason phrase as the site sent it (shortened, control
// bytes left out), or the standard one when it sent none. Any thread.
std::string AnsweredCause(long status, const std::string& reason);
// Whether a reply's status is an error page's (4xx, 5xx).
inline bool IsErrorStatus(long status) { return status >= 400 && status <= 599; }

// The line an error box adds to name the auction and the cause:
// "Item 1234 (Pocket watch): the site could not be reached: connection
// refused". An empty title is left out.
std::string AuctionLine(std::uint32_t item, const std::string& title, const std::string& errorText);

#pragma once

#include <cstdint>
#include <string>

// An exchange's error text (the step, the site and the error number) told
// in plain words: "the site could not be reached: connection refused".
// Every error number the HTTP client gives is known here; any other text
// is returned as it is. Any thread.
std::string PlainCause(const std::string& errorText);

// The line an error box adds to name the auction and the cause:
// "Item 1234 (Pocket watch): the site could not be reached: connection
// refused". An empty title is left out.
std::string AuctionLine(std::uint32_t item, const std::string& title, const std::string& errorText);

#include "site/PlainCause.h"

#include <cstdlib>

namespace {

bool Holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

std::string PlainCause(const std::string& errorText) {
  // The placement's own texts.
  if (errorText == "No bid key in the setup reply") return "the site's reply to the bid setup held no bid key";
  if (errorText == "Malformed regular expression parsing bid key") return "the bid key pattern in servers.xml is broken";
  if (errorText == "No time left for the bid setup") return "no time was left for the bid setup";
  const std::size_t mark = errorText.find("Error: ");
  if (mark == std::string::npos) return errorText;
  const unsigned long number = std::strtoul(errorText.c_str() + mark + 7, nullptr, 10);
  // The reply had begun: what failed, failed while the page came.
  const bool reading = Holds(errorText, "InternetReadFile");
  switch (number) {
    case 12002: return reading ? "the site stopped sending the page in time" : "the site did not answer in time";
    case 12004: return "the program met an internal error";
    case 12005: return "the site's address in servers.xml is not valid";
    case 12007: return "the site's name could not be found: check the connection";
    case 12029: return "the site could not be reached: connection refused";
    case 12030:
      return reading ? "the connection was cut while the page came" : "the connection was cut before the site answered";
    case 12037: return "the site's certificate has expired or is not yet valid";
    case 12038: return "the site's certificate is for another name";
    case 12045: return "the site's certificate is signed by an authority that is not trusted";
    case 12150: return "the site's reply had no Date header";
    case 12152: return "the site's reply could not be understood";
    case 12156: return "the site sent the request on to another site";
    case 12157: return "the secure connection could not be set up";
    case 12175: return "the site's certificate was refused";
    default: return errorText;
  }
}

std::string AuctionLine(std::uint32_t item, const std::string& title, const std::string& errorText) {
  return "Item " + std::to_string(item) + (title.empty() ? std::string() : " (" + title + ")") + ": " +
         PlainCause(errorText);
}

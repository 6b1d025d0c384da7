/*
 * Turns an exchange's error text into a short plain phrase for an error box. AnsweredCause writes
 * an HTTP status as text that starts with kAnswered. PlainCause checks its input in order: a few
 * exact texts, then that prefix, then a number after "Error: ". AuctionLine puts the item and
 * title in front of PlainCause's phrase. kAnswered is used both to build and to recognise the
 * status text, so the two always agree.
 */
#include "site/PlainCause.h"

#include <cstdlib>
#include <cstring>

namespace {

bool Holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Starts every AnsweredCause text; PlainCause tests for exactly this prefix.
constexpr const char* kAnswered = "The site answered ";

// Returns "" for any status not listed (418, for one), so AnsweredCause then gives the number
// alone.
const char* StandardReason(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

}  // namespace

// Reason "Not Found  \r\n" for 404: the control bytes are dropped, the trailing spaces are
// trimmed, and the result is "The site answered 404 Not Found".
std::string AnsweredCause(long status, const std::string& reason) {
  // The phrase is the site's own text, shown in a box: a line's worth of
  // visible bytes at most.
  constexpr std::size_t kLongest = 80;
  std::string shown;
  for (const char c : reason) {
    // The cap counts kept bytes, so dropped control bytes do not use up the 80.
    if (shown.size() == kLongest) break;
    // The unsigned cast keeps bytes 0x80 and above, so only C0 controls and DEL are left out.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) shown += c;
  }
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  // A phrase that was only spaces or control bytes counts as none.
  if (shown.empty()) shown = StandardReason(status);
  return kAnswered + std::to_string(status) + (shown.empty() ? std::string() : " " + shown);
}


std::string PlainCause(const std::string& errorText) {
  // The placement's own texts.
  if (errorText == "No bid key in the setup reply") return "the site's reply to the bid setup held no bid key";
  if (errorText == "Malformed regular expression parsing bid key") return "the bid key pattern in servers.xml is broken";
  if (errorText == "No time left for the bid setup") return "no time was left for the bid setup";
  // A starts-with test; the capital "The" becomes lowercase so the phrase reads well after "Item
  // 1234: ".
  if (errorText.rfind(kAnswered, 0) == 0) return "the site answered " + errorText.substr(std::strlen(kAnswered));
  const std::size_t mark = errorText.find("Error: ");
  // Text with neither a known form nor "Error: " is returned unchanged.
  if (mark == std::string::npos) return errorText;
  // +7 skips "Error: "; strtoul stops at the first non-digit, and gives 0 when there is no digit,
  // which falls to the default.
  const unsigned long number = std::strtoul(errorText.c_str() + mark + 7, nullptr, 10);
  // The reply had begun: what failed, failed while the page came.
  const bool reading = Holds(errorText, "InternetReadFile");
  // The reading flag only changes the wording for 12002 and 12030.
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
    // An unknown number gives back the whole original text, step and site included.
    default: return errorText;
  }
}

std::string AuctionLine(std::uint32_t item, const std::string& title, const std::string& errorText) {
  // An empty title drops the parentheses: item 7 with no title gives "Item 7: " plus the cause.
  return "Item " + std::to_string(item) + (title.empty() ? std::string() : " (" + title + ")") + ": " +
         PlainCause(errorText);
}

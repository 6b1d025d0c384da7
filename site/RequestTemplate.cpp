#include "site/RequestTemplate.h"

#include "bids/Bid.h"
#include "site/Account.h"
#include "store/TextNumbers.h"

namespace {

void PercentEncodeInto(std::string_view value, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' ||
                            byte == '.' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
}

// Encoded into a buffer with room for the longest outcome, so that it
// never moves and leaves an unwiped copy behind.
void PercentEncodeWiped(std::string_view value, WipedString& out) {
  PercentEncodeInto(value, out.Reserve(3 * value.size()));
}

bool AccountValue(const Account* account, const std::string& name, WipedString& value) {
  // By reference: a conditional with a temporary on one side would copy
  // the password into a string of its own.
  if (name == "USERID") {
    PercentEncodeWiped(account != nullptr ? std::string_view(account->UserId()) : std::string_view(), value);
  } else if (name == "PASSWORD") {
    PercentEncodeWiped(account != nullptr ? std::string_view(account->Password()) : std::string_view(), value);
  } else {
    return false;
  }
  return true;
}

// The first "%[NAME]" (NAME one or more of A-Z): where it starts, and its
// ']' in `close`; npos for none.
std::size_t FindPlaceholder(const std::string& text, std::size_t& close) {
  for (std::size_t at = text.find("%["); at != std::string::npos; at = text.find("%[", at + 1)) {
    std::size_t end = at + 2;
    while (end < text.size() && text[end] >= 'A' && text[end] <= 'Z') ++end;
    if (end > at + 2 && end < text.size() && text[end] == ']') {
      close = end;
      return at;
    }
  }
  return std::string::npos;
}

// Each pass replaces the first placeholder and looks again from the start,
// so a value that completes a placeholder with the text around it is
// expanded in turn. This ends on every input: an inserted value never holds
// '%[' (the encoded values have no '[' and their '%' is followed by two hex
// digits; numbers have neither), so every pass removes one '%[' for good.
template <typename ValueOf>
WipedString Expand(const std::string& templateText, ValueOf valueOf) {
  WipedString text;
  text.Assign(templateText);
  std::size_t close = 0;
  for (std::size_t at = FindPlaceholder(text.Get(), close); at != std::string::npos;
       at = FindPlaceholder(text.Get(), close)) {
    WipedString value;
    if (!valueOf(text.Get().substr(at + 2, close - at - 2), value)) break;
    const std::string& before = text.Get();
    WipedString next;
    std::string& built = next.Reserve(before.size() + value.Get().size());
    built.append(before, 0, at);
    built += value.Get();
    built.append(before, close + 1);
    text = next;
  }
  return text;
}

WipedString ExpandBid(const Bid& bid, const std::string& templateText) {
  return Expand(templateText, [&bid](const std::string& name, WipedString& value) {
    if (name == "ITEM") {
      value.Assign(std::to_string(bid.Item()));
    } else if (name == "MAXBID") {
      value.Assign(FormatTwoDecimals(bid.MaxBid()));
    } else if (name == "BIDKEY") {
      PercentEncodeWiped(bid.bidKey, value);
    } else {
      return AccountValue(bid.account, name, value);
    }
    return true;
  });
}

}  // namespace

std::string PercentEncode(std::string_view value) {
  std::string out;
  out.reserve(3 * value.size());
  PercentEncodeInto(value, out);
  return out;
}

std::string ExpandTemplate(const Bid& bid, const std::string& templateText) {
  return ExpandBid(bid, templateText).Get();
}

std::string ExpandAccountTemplate(const Account& account, const std::string& templateText) {
  return ExpandAccountForm(account, templateText).Get();
}

WipedString ExpandForm(const Bid& bid, const std::string& templateText) { return ExpandBid(bid, templateText); }

WipedString ExpandAccountForm(const Account& account, const std::string& templateText) {
  return Expand(templateText,
                [&account](const std::string& name, WipedString& value) { return AccountValue(&account, name, value); });
}

/*
 * Parses and formats numbers with plain digit tests and std::from_chars/to_chars instead of
 * locale-aware streams. Integers wrap modulo 2^32 instead of overflowing, and prices are read by
 * deciding which separator is the decimal one.
 */
#include "store/TextNumbers.h"

#include <charconv>
#include <cctype>
#include <optional>

namespace {

std::size_t SkipSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

}  // namespace

std::uint32_t ReadUnsigned32(std::string_view text) {
  std::size_t i = SkipSpace(text);
  bool negative = false;
  // Example: "-1" gives 4294967295, which ReadSigned32 turns back into -1; "4294967297" wraps to
  // 1.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  }
  return negative ? 0u - value : value;
}

std::int32_t ReadSigned32(std::string_view text) {
  return static_cast<std::int32_t>(ReadUnsigned32(text));
}

bool ScanFloat(std::string_view text, float& value) {
  std::size_t i = SkipSpace(text);
  // std::from_chars rejects a leading '+', so it is stepped over here. Because from_chars does
  // accept '-', a following '-' must be refused first.
  if (i < text.size() && text[i] == '+') {
    ++i;
    if (i < text.size() && text[i] == '-') return false;  // one sign only
  }
  const char* begin = text.data() + i;
  const auto result = std::from_chars(begin, text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr != begin;
}

std::string FormatTwoDecimals(double value) {
  // The largest double has 309 integer digits; with a sign and ".00" it stays under 400
  // characters.
  char buffer[400];  // the largest double in fixed notation fits
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  return std::string(buffer, result.ptr);
}

std::optional<double> PriceAmount(std::string_view text) {
  const std::size_t first = text.find_first_of("0123456789");
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t end = first;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ',' ||
                               text[end] == '.')) {
    ++end;
  }
  std::string_view number = text.substr(first, end - first);
  while (!number.empty() && (number.back() == ',' || number.back() == '.')) number.remove_suffix(1);
  const std::size_t last = number.find_last_of(",.");
  // A final group of one or two digits is decimals: "1,234.50" gives 1234.5 and "12,50" gives
  // 12.5. "1,234" has three digits after its comma and gives 1234.
  const bool decimals = last != std::string_view::npos && number.size() - last - 1 <= 2;
  double whole = 0, fraction = 0, scale = 1;
  for (std::size_t i = 0; i < number.size(); ++i) {
    const char c = number[i];
    if (c == ',' || c == '.') continue;
    if (decimals && i > last) {
      scale /= 10;
      fraction += (c - '0') * scale;
    } else {
      whole = whole * 10 + (c - '0');
    }
  }
  return whole + fraction;
}

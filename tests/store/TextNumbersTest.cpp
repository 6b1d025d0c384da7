/*
 * Pins the text helpers: unsigned and signed 32-bit decimals read without failing, floats that
 * need a digit, two-decimal formatting with a point, and price amounts taken from site text.
 */
#include "store/TextNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace {

TEST(TextNumbers, DecimalsAreReadLeniently) {
  struct Case {
    const char* text;
    std::uint32_t unsignedValue;
    std::int32_t signedValue;
  };
  // "-1" reads as 4294967295 unsigned, and "4294967296" as 0, so out-of-range text is neither
  // clamped nor refused. A blank between the sign and the digits gives 0.
  for (const Case& c : {Case{"123", 123, 123}, Case{"  +0042xyz", 42, 42}, Case{"-1", 4294967295u, -1},
                        Case{"", 0, 0}, Case{"abc", 0, 0}, Case{"4294967296", 0, 0},
                        Case{"99999999999999999999", 1661992959u, 1661992959},
                        Case{"\t\r\n 7", 7, 7}, Case{"- 5", 0, 0}}) {
    EXPECT_EQ(ReadUnsigned32(c.text), c.unsignedValue) << c.text;
    EXPECT_EQ(ReadSigned32(c.text), c.signedValue) << c.text;
  }
}

TEST(TextNumbers, FloatsNeedANumber) {
  float value = 0;
  EXPECT_TRUE(ScanFloat(" 12.5", value));
  EXPECT_EQ(value, 12.5f);
  EXPECT_TRUE(ScanFloat("+3e2 tail", value));
  EXPECT_EQ(value, 300.0f);
  EXPECT_TRUE(ScanFloat("-0.5", value));
  EXPECT_EQ(value, -0.5f);
  // A comma is not taken as a decimal point here, unlike in PriceAmount.
  for (const char* bad : {"", "abc", " ", ",5", "+-1"}) EXPECT_FALSE(ScanFloat(bad, value)) << bad;
}

TEST(TextNumbers, TwoDecimalsWithAPoint) {
  EXPECT_EQ(FormatTwoDecimals(12.5), "12.50");
  EXPECT_EQ(FormatTwoDecimals(0), "0.00");
  EXPECT_EQ(FormatTwoDecimals(1234567.891), "1234567.89");
  // FLT_MAX comes out in full with no exponent: 39 integer digits, the point and two decimals make
  // 42 characters.
  EXPECT_EQ(FormatTwoDecimals(3.4028234663852886e38).size(), 42u);
}

// Prices as sites write them: the amount whatever the currency text and
// separators.
TEST(TextNumbers, PriceAmounts) {
  // The same comma reads two ways: "1,234" is 1234 but "12,50" is 12.5.
  const std::pair<const char*, double> cases[] = {
      {"US $57.50", 57.5},       {"US $1,234.56", 1234.56}, {"EUR 1.234,56", 1234.56}, {"GBP 12,50", 12.5},
      {"US $1,234", 1234},       {"AU $0.5", 0.5},          {"US $2,000,000.00", 2e6}, {"C $7.", 7},
      {"12", 12}};
  for (const auto& [text, amount] : cases) {
    const auto read = PriceAmount(text);
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_NEAR(*read, amount, 1e-6) << text;
  }
  for (const char* text : {"", "US $", "--"}) EXPECT_FALSE(PriceAmount(text).has_value()) << text;
}

}  // namespace

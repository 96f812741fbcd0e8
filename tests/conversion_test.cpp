/*
 * Pins down which texts convert to signed and unsigned 32-bit integers and which are refused. The
 * signed conversion runs from a table of cases, each a separate parameterized test that checks
 * either the value or the full error; the unsigned one is checked inline, mostly at its range
 * limits.
 */
#include "generation/conversion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "error_category.h"

namespace lintaro {
namespace {

struct Case {
  std::string text;
  std::optional<std::int32_t> value;  // nullopt: rejected

  // GoogleTest finds this by argument-dependent lookup when it prints a parameter; the quotes keep
  // blank and empty texts visible.
  friend void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class StrToIntTest : public ::testing::TestWithParam<Case> {};

TEST_P(StrToIntTest, AcceptsOrRejectsWithMessage) {
  const Case& c = GetParam();
  if (c.value) {
    EXPECT_EQ(StrToInt(c.text), *c.value);
  } else {
    try {
      // Reaching the next line means nothing was thrown. An exception of a type other than Error
      // escapes the handler and fails the test too.
      StrToInt(c.text);
      ADD_FAILURE() << "accepted '" << c.text << "'";
    } catch (const Error& e) {
      EXPECT_EQ(e.category(), ErrorCategory::kNotANumber);
      EXPECT_EQ(std::string(e.what()), "'" + c.text + "' is not a valid integer value");
      EXPECT_EQ(e.data().text, c.text);
    }
  }
}

// Hexadecimal digits give a 32-bit pattern and the sign applies afterwards: $FFFFFFFF is -1, so
// -$FFFFFFFF is 1. The value counts, not the digit count: $000000001 passes, $100000000 needs 33
// bits. 18446744073709551621 is 2^64 + 5 and would wrap to 5.
INSTANTIATE_TEST_SUITE_P(
    Forms, StrToIntTest,
    ::testing::Values(
        // decimal, blanks and signs
        Case{"0", 0}, Case{"5", 5}, Case{" 5", 5}, Case{"   42", 42}, Case{"+7", 7}, Case{"-7", -7},
        Case{"007", 7}, Case{"2147483647", 2147483647}, Case{"-2147483648", INT32_MIN},
        Case{"5 ", std::nullopt}, Case{"", std::nullopt}, Case{" ", std::nullopt},
        Case{"+", std::nullopt}, Case{"-", std::nullopt}, Case{"- 5", std::nullopt},
        Case{"\t5", std::nullopt}, Case{"5x", std::nullopt}, Case{"1.5", std::nullopt},
        Case{"1e3", std::nullopt}, Case{"abc", std::nullopt}, Case{"2147483648", std::nullopt},
        Case{"-2147483649", std::nullopt}, Case{"99999999999999999999", std::nullopt},
        Case{"++5", std::nullopt},
        Case{"\xd9\xa5", std::nullopt},  // Arabic-Indic five: digits are ASCII only
        // hexadecimal prefixes
        Case{"$1F", 31}, Case{"$1f", 31}, Case{"x1f", 31}, Case{"X1F", 31}, Case{"0x1F", 31},
        Case{"0X1f", 31}, Case{" $10", 16}, Case{"-$10", -16}, Case{"+0x10", 16},
        Case{"$FFFFFFFF", -1}, Case{"$80000000", INT32_MIN}, Case{"-$FFFFFFFF", 1},
        Case{"$000000001", 1}, Case{"$100000000", std::nullopt}, Case{"$", std::nullopt},
        Case{"0x", std::nullopt}, Case{"x", std::nullopt}, Case{"$G", std::nullopt},
        Case{"0x 1", std::nullopt}, Case{"$-1", std::nullopt}, Case{"0$1", std::nullopt},
        // past 2^64, where a late range check would see the value wrapped round
        Case{"18446744073709551621", std::nullopt}, Case{"$10000000000000001", std::nullopt},
        Case{"-18446744073709551617", std::nullopt},
        // the text is data, never a format
        Case{"%s%n", std::nullopt}, Case{"'%d'", std::nullopt}));

// Here $FFFFFFFF stays 4294967295 instead of becoming -1, and a minus sign is accepted on zero but
// not on 1.
TEST(StrToUInt32Test, TakesTheWholeUnsignedRange) {
  EXPECT_EQ(StrToUInt32("0"), 0u);
  EXPECT_EQ(StrToUInt32("4294967295"), 4294967295u);
  EXPECT_EQ(StrToUInt32("$FFFFFFFF"), 4294967295u);
  EXPECT_EQ(StrToUInt32(" +12"), 12u);
  EXPECT_EQ(StrToUInt32("-0"), 0u);
  for (const char* bad :
       {"4294967296", "18446744073709551616", "-1", "-$1", "$100000000", "", "1 "})
    EXPECT_EQ(fixture::CategoryOf([&] { StrToUInt32(bad); }), ErrorCategory::kNotANumber) << bad;
}

}  // namespace
}  // namespace lintaro

#include "tables/field_parsers.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace mervane {
namespace {

enum class Parser { Code, I32, I64, U16 };

struct ParseCase {
  const char* id;
  Parser parser;
  std::string_view input;
  std::string expected;  // the number in decimal, or the failure text
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.id;
}

template <class T>
std::string outcome(Result<T> result) {
  if (result) return std::to_string(result.value());
  if (result.error().kind() != ErrorKind::Parse) return "not a Parse error";
  return result.error().detail();
}

std::string run(Parser parser, std::string_view input) {
  switch (parser) {
    case Parser::Code:
      return outcome(parse_code(input));
    case Parser::I32:
      return outcome(parse_i32(input));
    case Parser::I64:
      return outcome(parse_i64(input));
    case Parser::U16:
      return outcome(parse_u16(input));
  }
  return "no such parser";
}

class FieldParsers : public testing::TestWithParam<ParseCase> {};

TEST_P(FieldParsers, GiveTheNumberOrTheFirstFailure) {
  EXPECT_EQ(run(GetParam().parser, GetParam().input), GetParam().expected);
}

constexpr const char* kInvalid = ": invalid digit found in string";
constexpr const char* kEmpty = ": cannot parse integer from empty string";
constexpr const char* kLarge = ": number too large to fit in target type";
constexpr const char* kSmall = ": number too small to fit in target type";

std::string fails(std::string_view label, std::string_view quoted, const char* reason) {
  return std::string(label) + " " + std::string(quoted) + reason;
}

// U+3000 and U+00A0: white space outside ASCII.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldParsers,
    testing::Values(
        // parse_code: Unicode space first, then any number of quotes; the message shows the
        // text as given.
        ParseCase{"code_trims_space_then_quotes", Parser::Code,
                  "\xE3\x80\x80 \"\"001001\"\"\xC2\xA0", "1001"},
        ParseCase{"code_space_inside_quotes_stays", Parser::Code, "\" 1001\"",
                  fails("bad descriptor code", R"("\" 1001\"")", kInvalid)},
        ParseCase{"code_only_space_and_quotes", Parser::Code, " \"\"\xC2\xA0",
                  fails("bad descriptor code", R"(" \"\"\u{a0}")", kEmpty)},
        ParseCase{"code_plus", Parser::Code, "+0001001", "1001"},
        ParseCase{"code_minus_zero", Parser::Code, "-0",
                  fails("bad descriptor code", R"("-0")", kInvalid)},
        ParseCase{"code_lone_plus", Parser::Code, "+",
                  fails("bad descriptor code", R"("+")", kInvalid)},
        ParseCase{"code_max", Parser::Code, "4294967295", "4294967295"},
        ParseCase{"code_leading_zeros_never_overflow", Parser::Code,
                  "000000000000000000004294967295", "4294967295"},
        // The first failure met decides: a bad digit after the maximum, an overflow before one.
        ParseCase{"code_bad_digit_after_max", Parser::Code, "4294967295x",
                  fails("bad descriptor code", R"("4294967295x")", kInvalid)},
        ParseCase{"code_overflow_before_bad_digit", Parser::Code, "4294967296x",
                  fails("bad descriptor code", R"("4294967296x")", kLarge)},
        // parse_i32 and parse_i64: both ends of the range, and one past each.
        ParseCase{"i32_min", Parser::I32, "-2147483648", "-2147483648"},
        ParseCase{"i32_max", Parser::I32, "+2147483647", "2147483647"},
        ParseCase{"i32_below_min", Parser::I32, "-2147483649",
                  fails("bad i32", R"("-2147483649")", kSmall)},
        ParseCase{"i32_above_max", Parser::I32, "2147483648",
                  fails("bad i32", R"("2147483648")", kLarge)},
        ParseCase{"i32_underflow_before_bad_digit", Parser::I32, "-2147483649x",
                  fails("bad i32", R"("-2147483649x")", kSmall)},
        ParseCase{"i32_minus_zero", Parser::I32, "-0", "0"},
        ParseCase{"i32_untrimmed", Parser::I32, "1\t", fails("bad i32", R"("1\t")", kInvalid)},
        ParseCase{"i32_lone_minus", Parser::I32, "-", fails("bad i32", R"("-")", kInvalid)},
        ParseCase{"i64_min", Parser::I64, "-9223372036854775808", "-9223372036854775808"},
        ParseCase{"i64_max", Parser::I64, "9223372036854775807", "9223372036854775807"},
        ParseCase{"i64_below_min", Parser::I64, "-9223372036854775809",
                  fails("bad i64", R"("-9223372036854775809")", kSmall)},
        ParseCase{"i64_above_max", Parser::I64, "+9223372036854775808",
                  fails("bad i64", R"("+9223372036854775808")", kLarge)},
        // parse_u16: no minus at all, not even for zero.
        ParseCase{"u16_max", Parser::U16, "+065535", "65535"},
        ParseCase{"u16_above_max", Parser::U16, "65536", fails("bad u16", R"("65536")", kLarge)},
        ParseCase{"u16_minus_zero", Parser::U16, "-0", fails("bad u16", R"("-0")", kInvalid)},
        ParseCase{"u16_empty", Parser::U16, "", fails("bad u16", R"("")", kEmpty)}),
    [](const testing::TestParamInfo<ParseCase>& p) { return p.param.id; });

}  // namespace
}  // namespace mervane

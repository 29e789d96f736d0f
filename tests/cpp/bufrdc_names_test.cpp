#include "tables/bufrdc_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string_view>

namespace mervane {
namespace {

struct NameCase {
  const char* id;
  std::string_view name;
  std::optional<BufrdcName> expected;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.id;
}

// TableKey is {master table, master version, local version, centre, sub-centre}.
const NameCase kNames[] = {
    {"current", "B0000000000098013001.TXT", BufrdcName{BufrdcTable::B, {0, 13, 1, 98, 0}}},
    {"current-every-field", "D0100004200255019103.TXT",
     BufrdcName{BufrdcTable::D, {10, 19, 103, 255, 42}}},
    {"current-widest", "B2556553565535255255.txt",
     BufrdcName{BufrdcTable::B, {255, 255, 255, 65535, 65535}}},
    {"older", "B000000000980201.TXT", BufrdcName{BufrdcTable::B, {0, 2, 1, 98, 0}}},
    {"older-lower-case", "d000000072551200.txt", BufrdcName{BufrdcTable::D, {0, 12, 0, 255, 7}}},
    {"older-with-digits-in-its-zeros", "B000010000980201.TXT", std::nullopt},
    {"master-table-over-255", "B2560000000098013001.TXT", std::nullopt},
    {"centre-over-65535", "B0000000065536013001.TXT", std::nullopt},
    {"local-version-over-255", "B0000000000098013256.TXT", std::nullopt},
    {"crex-style", "B000203.TXT", std::nullopt},
    {"one-digit-short", "B000000000009801300.TXT", std::nullopt},
    {"letter-in-digits", "B00000000000980130O1.TXT", std::nullopt},
    {"code-table-file", "C0000000000098013001.TXT", std::nullopt},
    {"mixed-case-extension", "B0000000000098013001.Txt", std::nullopt},
    {"no-extension", "B0000000000098013001", std::nullopt},
    {"empty", "", std::nullopt},
};

class BufrdcNames : public testing::TestWithParam<NameCase> {};

TEST_P(BufrdcNames, GiveTheTableAndKeyOrNothing) {
  const auto got = parse_bufrdc_name(GetParam().name);
  const auto& expected = GetParam().expected;
  ASSERT_EQ(got.has_value(), expected.has_value());
  if (!expected) return;
  EXPECT_EQ(got->table, expected->table);
  EXPECT_EQ(got->key, expected->key);
}

INSTANTIATE_TEST_SUITE_P(Names, BufrdcNames, testing::ValuesIn(kNames));

}  // namespace
}  // namespace mervane

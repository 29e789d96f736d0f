#include "data/column_pick.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace mervane {
namespace {

constexpr std::uint32_t kStation = 1001;
constexpr std::uint32_t kName = 1015;
constexpr std::uint32_t kTemperature = 12101;
constexpr std::uint32_t kOldTemperature = 12001;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Subsets of differing structure, as an uncompressed message decodes them:
//   0: station 10, temperature 280, temperature 281, name "A"
//   1: old-style temperature 270 (one of the column's codes), no station
//   2: station 12, name missing (no text kept)
DecodedArrays differing() {
  DecodedArrays a;
  a.subsets = 3;
  const std::vector<std::pair<std::uint32_t, double>> values = {
      {kStation, 10},         {kTemperature, 280}, {kTemperature, 281}, {kName, kNaN},
      {kOldTemperature, 270}, {kStation, 12},      {kName, kNaN}};
  for (const auto& [code, value] : values) {
    a.descriptors.push_back(code);
    a.values.push_back(value);
    a.codes.push_back(DecodedArrays::kNoCode);
  }
  for (const std::uint32_t start : {0u, 4u, 5u})
    a.subset_starts.push_back(start);
  a.texts.push_back({3, a.text_store.add("A")});
  return a;
}

std::vector<double> column(const PickedColumns& picked, std::size_t c) {
  return {picked.numbers.begin() + c * picked.subsets,
          picked.numbers.begin() + (c + 1) * picked.subsets};
}

void expect_numbers(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    if (std::isnan(want[k])) {
      EXPECT_TRUE(std::isnan(got[k])) << "subset " << k;
    } else {
      EXPECT_EQ(got[k], want[k]) << "subset " << k;
    }
  }
}

TEST(ColumnPick, EachSubsetGetsItsOwnOccurrenceOfAnyOfTheCodes) {
  const DecodedArrays a = differing();
  const std::vector<WantedColumn> wanted = {
      {{kTemperature, kOldTemperature}, 1, false},
      {{kTemperature, kOldTemperature}, 2, false},
      {{kStation}, 1, false},
      {{kName}, 1, true},
  };
  const PickedColumns picked = pick_columns(a, wanted);
  ASSERT_EQ(picked.subsets, 3u);
  expect_numbers(column(picked, 0), {280, 270, kNaN});
  expect_numbers(column(picked, 1), {281, kNaN, kNaN});
  expect_numbers(column(picked, 2), {10, kNaN, 12});
  // The text column: subset 0's text, none where a subset lacks it or its text is missing.
  const std::uint32_t none = PickedColumns::kNoText;
  EXPECT_EQ(picked.texts, (std::vector<std::uint32_t>{0, none, none}));
}

TEST(ColumnPick, CompressedColumnsAreFoundOnceForEverySubset) {
  // Two subsets, four columns laid column after column: station, temperature twice, then a
  // name whose second subset has a text. Number columns come in order, texts apart.
  DecodedArrays a;
  a.subsets = 2;
  a.column_major = true;
  a.columns = 4;
  for (const std::uint32_t code : {kStation, kTemperature, kTemperature, kName}) {
    a.descriptors.push_back(code);
  }
  for (const double v : {1.0, 2.0, 280.0, 281.0, 290.0, 291.0, kNaN, kNaN}) {
    a.values.push_back(v);
    a.codes.push_back(DecodedArrays::kNoCode);
  }
  a.texts.push_back({7, a.text_store.add("B")});
  const std::vector<WantedColumn> wanted = {
      {{kTemperature}, 2, false}, {{kName}, 1, true}, {{kTemperature}, 3, false}};
  const PickedColumns picked = pick_columns(a, wanted);
  expect_numbers(column(picked, 0), {290, 291});
  expect_numbers(column(picked, 1), {kNaN, kNaN});
  EXPECT_EQ(picked.texts, (std::vector<std::uint32_t>{PickedColumns::kNoText, 0}));
}

}  // namespace
}  // namespace mervane

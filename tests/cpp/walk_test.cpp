#include "data/walk.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace mervane {
namespace {

// What the walk asked of the layout, and the 206YYY width in force when it asked.
struct Call {
  char kind;  // 'A' associated field (code is its width), 'E' element, 'F' factor,
              // 'B' bitmapped read, 'M' marker
  std::uint32_t code;
  std::optional<std::uint16_t> local_width = std::nullopt;

  friend bool operator==(const Call&, const Call&) = default;
};

void PrintTo(const Call& c, std::ostream* os) {
  *os << c.kind << c.code;
  if (c.local_width) *os << "/206" << *c.local_width;
}

// A layout that reads nothing: it records each request and answers from its scripts (031031
// numbers in order, then factor counts in order; every other element gives 1).
template <bool AbsentIsZero>
struct RecordingWalk : DescriptorWalk<RecordingWalk<AbsentIsZero>> {
  using Base = DescriptorWalk<RecordingWalk<AbsentIsZero>>;
  using Number = typename Base::Number;
  static constexpr const char* kDepthText = "recording walk too deep";
  static constexpr bool kAbsentIndicatorIsZero = AbsentIsZero;

  RecordingWalk(const TableSet& tables, std::deque<Number> scripted_numbers,
                std::deque<std::uint64_t> scripted_counts)
      : Base(tables), indicators(std::move(scripted_numbers)), counts(std::move(scripted_counts)) {}

  Status step() { return Ok{}; }
  Status associated_field(std::uint8_t width) {
    note('A', width);
    return Ok{};
  }
  Result<Number> element(const ElementDefinition& d) {
    note('E', d.code);
    if (d.code != kDataPresentIndicator) return Number{1.0};
    EXPECT_FALSE(indicators.empty()) << "no number scripted for 031031";
    if (indicators.empty()) return Number{};
    const Number n = indicators.front();
    indicators.pop_front();
    return n;
  }
  Result<std::uint64_t> factor(const ElementDefinition& d) {
    note('F', d.code);
    EXPECT_FALSE(counts.empty()) << "no count scripted for the factor";
    if (counts.empty()) return std::uint64_t{0};
    const std::uint64_t n = counts.front();
    counts.pop_front();
    return n;
  }
  Status bitmapped(const ElementDefinition& d) {
    note('B', d.code);
    return Ok{};
  }
  Status marker(std::uint32_t code) {
    note('M', code);
    return Ok{};
  }

  void note(char kind, std::uint32_t code) {
    calls.push_back({kind, code, this->state_.local_width});
  }
  std::vector<std::uint32_t> history() const {
    std::vector<std::uint32_t> codes;
    for (const ElementDefinition* d : this->state_.history)
      codes.push_back(d->code);
    return codes;
  }
  const std::vector<std::uint8_t>& bitmap() const { return this->state_.bitmap; }

  std::vector<Call> calls;
  std::deque<Number> indicators;
  std::deque<std::uint64_t> counts;
};

TableSet test_tables() {
  TableSet tables;
  for (const std::uint32_t code : {1001u, 1002u, 1003u, 31001u, 31021u, 31031u}) {
    ElementDefinition e;
    e.code = code;
    e.width = 8;
    tables.add_element(e);
  }
  tables.add_sequence({.code = 300001, .members = {1002, 1003}});
  return tables;
}

struct Walked {
  std::vector<Call> calls;
  std::vector<std::uint32_t> history;
  std::vector<std::uint8_t> bitmap;
};

template <bool AbsentIsZero = false>
Walked walk_codes(std::vector<std::uint32_t> codes,
                  std::deque<std::optional<double>> indicators = {},
                  std::deque<std::uint64_t> counts = {}) {
  const TableSet tables = test_tables();
  RecordingWalk<AbsentIsZero> layout(tables, std::move(indicators), std::move(counts));
  Status status = layout.walk(codes, 0);
  EXPECT_TRUE(status) << (status ? "" : status.error().display());
  EXPECT_TRUE(layout.indicators.empty()) << "scripted 031031 numbers left over";
  EXPECT_TRUE(layout.counts.empty()) << "scripted factor counts left over";
  return {layout.calls, layout.history(), layout.bitmap()};
}

using History = std::vector<std::uint32_t>;
using Bitmap = std::vector<std::uint8_t>;

TEST(WalkRecording, ElementsEnterTheHistoryAssociatedFieldsDoNot) {
  // 204YYY puts an associated field before every element outside class 31.
  const Walked w = walk_codes({204008, 1001, 31021, 300001, 204000, 1001});
  EXPECT_EQ(w.calls, (std::vector<Call>{{'A', 8},
                                        {'E', 1001},
                                        {'E', 31021},
                                        {'A', 8},
                                        {'E', 1002},
                                        {'A', 8},
                                        {'E', 1003},
                                        {'E', 1001}}));
  EXPECT_EQ(w.history, (History{1001, 31021, 1002, 1003, 1001}));
}

struct FactorCase {
  const char* id;
  std::vector<std::uint32_t> codes;
  History history;
};

void PrintTo(const FactorCase& c, std::ostream* os) {
  *os << c.id;
}

class WalkFactor : public testing::TestWithParam<FactorCase> {};

// A factor enters the history whatever its class, so that a bitmap can point at it; a 031031
// factor read while recording does not enter the bitmap.
TEST_P(WalkFactor, EntersTheHistory) {
  const Walked w = walk_codes(GetParam().codes, {}, {2});
  EXPECT_EQ(w.history, GetParam().history);
  EXPECT_EQ(w.bitmap, Bitmap{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WalkFactor,
    testing::Values(FactorCase{"class31", {101000, 31001, 1001}, {31001, 1001, 1001}},
                    FactorCase{"data_present_indicator_while_recording",
                               {1002, 222000, 236000, 101000, 31031, 1001},
                               {1002, 31031, 1001, 1001}},
                    FactorCase{"outside_class31", {101000, 1003, 1001}, {1003, 1001, 1001}}),
    [](const testing::TestParamInfo<FactorCase>& p) { return p.param.id; });

struct IndicatorCase {
  const char* id;
  bool absent_is_zero;
  std::optional<double> number;
  Bitmap bitmap;
};

void PrintTo(const IndicatorCase& c, std::ostream* os) {
  *os << c.id;
}

class WalkIndicator : public testing::TestWithParam<IndicatorCase> {};

// A 031031 read while recording enters the bitmap, clamped to 0..255, and never the history.
TEST_P(WalkIndicator, EntersTheBitmapNotTheHistory) {
  const IndicatorCase& c = GetParam();
  const std::vector<std::uint32_t> codes = {1001, 222000, 236000, 31031, 1002};
  const Walked w =
      c.absent_is_zero ? walk_codes<true>(codes, {c.number}) : walk_codes<false>(codes, {c.number});
  EXPECT_EQ(w.bitmap, c.bitmap);
  EXPECT_EQ(w.history, (History{1001, 1002}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WalkIndicator,
    testing::Values(IndicatorCase{"present", false, 0.0, {0}},
                    IndicatorCase{"absent", false, std::nullopt, {}},
                    IndicatorCase{"absent_recorded_as_zero", true, std::nullopt, {0}},
                    IndicatorCase{"present_where_absent_is_zero", true, 1.0, {1}},
                    IndicatorCase{"clamped_high", false, 300.0, {255}},
                    IndicatorCase{"clamped_low", false, -2.0, {0}},
                    IndicatorCase{"nan", false, std::nan(""), {0}}),
    [](const testing::TestParamInfo<IndicatorCase>& p) { return p.param.id; });

TEST(WalkRecording, IndicatorBeforeRecordingEntersTheHistory) {
  const Walked w = walk_codes({31031, 222000, 236000, 31031}, {1.0, 0.0});
  EXPECT_EQ(w.history, (History{31031}));
  EXPECT_EQ(w.bitmap, (Bitmap{0}));
}

TEST(WalkRecording, BitmappedReadsAndMarkersStayOutOfTheHistory) {
  // The bitmap marks 1002 and 1003 present; the third 223255 finds nothing and reads nothing.
  const Walked w = walk_codes(
      {1001, 1002, 1003, 222000, 236000, 31031, 31031, 31031, 223000, 223255, 223255, 223255, 1001},
      {1.0, 0.0, 0.0});
  EXPECT_EQ(w.calls, (std::vector<Call>{{'E', 1001},
                                        {'E', 1002},
                                        {'E', 1003},
                                        {'M', 222000},
                                        {'M', 236000},
                                        {'E', 31031},
                                        {'E', 31031},
                                        {'E', 31031},
                                        {'M', 223000},
                                        {'B', 1002},
                                        {'B', 1003},
                                        {'E', 1001}}));
  EXPECT_EQ(w.history, (History{1001, 1002, 1003, 1001}));
  EXPECT_EQ(w.bitmap, (Bitmap{1, 0, 0}));
}

struct LocalWidthCase {
  const char* id;
  std::vector<std::uint32_t> codes;
  std::deque<std::optional<double>> indicators;
  std::deque<std::uint64_t> counts;
  std::vector<Call> calls;
};

void PrintTo(const LocalWidthCase& c, std::ostream* os) {
  *os << c.id;
}

class WalkLocalWidth : public testing::TestWithParam<LocalWidthCase> {};

// 206YYY holds for exactly the next element descriptor; factors and bitmapped reads see it
// without consuming it.
TEST_P(WalkLocalWidth, LastsUntilTheNextElementDescriptor) {
  const LocalWidthCase& c = GetParam();
  EXPECT_EQ(walk_codes(c.codes, c.indicators, c.counts).calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WalkLocalWidth,
    testing::Values(
        LocalWidthCase{"element", {206016, 1001, 1002}, {}, {}, {{'E', 1001, 16}, {'E', 1002}}},
        LocalWidthCase{"factor",
                       {206016, 101000, 31001, 1001, 1002},
                       {},
                       {1},
                       {{'F', 31001, 16}, {'E', 1001, 16}, {'E', 1002}}},
        LocalWidthCase{"bitmapped_read",
                       {1001, 222000, 236000, 31031, 206012, 223000, 223255, 1002, 1003},
                       {0.0},
                       {},
                       {{'E', 1001},
                        {'M', 222000},
                        {'M', 236000},
                        {'E', 31031},
                        {'M', 223000, 12},
                        {'B', 1001, 12},
                        {'E', 1002, 12},
                        {'E', 1003}}},
        LocalWidthCase{"recorded_indicator",
                       {1001, 222000, 236000, 206012, 31031, 1002},
                       {0.0},
                       {},
                       {{'E', 1001}, {'M', 222000}, {'M', 236000}, {'E', 31031, 12}, {'E', 1002}}},
        LocalWidthCase{"width_zero", {206000, 1001, 1002}, {}, {}, {{'E', 1001, 0}, {'E', 1002}}}),
    [](const testing::TestParamInfo<LocalWidthCase>& p) { return p.param.id; });

}  // namespace
}  // namespace mervane

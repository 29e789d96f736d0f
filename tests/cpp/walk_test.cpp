#include "walk/walk.hpp"
#include "walk/expand.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace mervane {
namespace {

// What the walk asked of the layout, and the 206YYY width in force when it asked.
struct Call {
  char kind;  // 'A' associated field (code is its width), 'E' element, 'F' factor,
              // 'B' bitmapped read, 'M' marker, 'C' characters of 205YYY, 'R' new reference
  std::uint32_t code;
  std::optional<std::uint16_t> local_width = std::nullopt;

  friend bool operator==(const Call&, const Call&) = default;
};

void PrintTo(const Call& c, std::ostream* os) {
  *os << c.kind << c.code;
  if (c.local_width) *os << "/206" << *c.local_width;
}

// The coding a read was asked for: element code, width, scale, reference, and whether a table
// defines the element.
struct Coding {
  std::uint32_t code;
  std::uint32_t width;
  std::int64_t scale = 0;
  std::int64_t reference = 0;
  bool known = true;

  friend bool operator==(const Coding&, const Coding&) = default;
};

void PrintTo(const Coding& c, std::ostream* os) {
  *os << c.code << " width " << c.width << " scale " << c.scale << " reference " << c.reference
      << (c.known ? "" : " unknown");
}

Coding coding_of(const CodedElement& e) {
  return {e.code, e.coding.width, e.coding.scale, e.coding.reference, e.definition != nullptr};
}

// A layout that reads nothing: it records each request and answers from its scripts (031031
// numbers in order, then factor counts in order; every other element gives 1; new reference
// values give -1, -2, ... in order).
template <bool AbsentIsZero>
struct RecordingWalk : DescriptorWalk<RecordingWalk<AbsentIsZero>> {
  using Base = DescriptorWalk<RecordingWalk<AbsentIsZero>>;
  using Number = typename Base::Number;
  static constexpr const char* kDepthText = "recording walk too deep";
  static constexpr bool kAbsentIndicatorIsZero = AbsentIsZero;

  RecordingWalk(const TableSet& tables, std::deque<Number> scripted_numbers,
                std::deque<std::uint64_t> scripted_counts)
      : Base(tables, false),
        indicators(std::move(scripted_numbers)),
        counts(std::move(scripted_counts)) {}

  Status step() { return Ok{}; }
  Status associated_field(std::uint8_t width) {
    note('A', width);
    return Ok{};
  }
  Result<Number> element(const CodedElement& e) {
    note('E', e.code);
    codings.push_back(coding_of(e));
    if (e.code != kDataPresentIndicator) return Number{1.0};
    EXPECT_FALSE(indicators.empty()) << "no number scripted for 031031";
    if (indicators.empty()) return Number{};
    const Number n = indicators.front();
    indicators.pop_front();
    return n;
  }
  Result<std::uint64_t> factor(const CodedElement& e) {
    note('F', e.code);
    codings.push_back(coding_of(e));
    EXPECT_FALSE(counts.empty()) << "no count scripted for the factor";
    if (counts.empty()) return std::uint64_t{0};
    const std::uint64_t n = counts.front();
    counts.pop_front();
    return n;
  }
  Status bitmapped(const CodedElement& e) {
    note('B', e.code);
    codings.push_back(coding_of(e));
    return Ok{};
  }
  Status characters(std::uint32_t code, std::uint16_t width) {
    note('C', code);
    codings.push_back({code, width});
    return Ok{};
  }
  Result<std::int64_t> new_reference(std::uint32_t code, std::uint8_t width) {
    note('R', code);
    codings.push_back({code, width});
    return -static_cast<std::int64_t>(++references);
  }
  Status marker(std::uint32_t code) {
    note('M', code);
    return Ok{};
  }

  std::uint64_t position() const { return 0; }
  void rewind(std::uint64_t) {}

  void note(char kind, std::uint32_t code) {
    calls.push_back({kind, code, this->state_.local_width});
  }
  std::vector<std::uint32_t> history() const {
    std::vector<std::uint32_t> codes;
    for (const HistoryEntry& e : this->state_.history)
      codes.push_back(e.code);
    return codes;
  }
  const std::vector<std::uint8_t>& bitmap() const { return this->state_.bitmap; }

  std::vector<Call> calls;
  std::vector<Coding> codings;
  std::uint64_t references = 0;
  std::deque<Number> indicators;
  std::deque<std::uint64_t> counts;
};

static_assert(Layout<RecordingWalk<false>>);

// Without marker() a type is not a layout.
struct NoMarker {
  static constexpr const char* kDepthText = "";
  static constexpr bool kAbsentIndicatorIsZero = false;
  Status step();
  Status associated_field(std::uint8_t);
  Result<std::optional<double>> element(const CodedElement&);
  Result<std::uint64_t> factor(const CodedElement&);
  Status bitmapped(const CodedElement&);
  Status characters(std::uint32_t, std::uint16_t);
  Result<std::int64_t> new_reference(std::uint32_t, std::uint8_t);
};
static_assert(!Layout<NoMarker>);

TableSet test_tables() {
  TableSet tables;
  for (const std::uint32_t code : {1001u, 1002u, 1003u, 31001u, 31021u, 31031u}) {
    ElementDefinition e;
    e.code = code;
    e.width = 8;
    if (code == 1003) {
      e.scale = 1;
      e.reference = -50;
    }
    tables.add_element(e);
  }
  tables.add_sequence({.code = 300001, .members = {1002, 1003}});
  return tables;
}

struct Walked {
  std::vector<Call> calls;
  std::vector<std::uint32_t> history;
  std::vector<std::uint8_t> bitmap;
  std::vector<Coding> codings;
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
  return {layout.calls, layout.history(), layout.bitmap(), layout.codings};
}

// The text of a walk that fails.
std::string walk_failure(std::vector<std::uint32_t> codes) {
  const TableSet tables = test_tables();
  RecordingWalk<false> layout(tables, {}, {});
  Status status = layout.walk(codes, 0);
  return status ? "" : status.error().display();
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

struct AnnouncedCase {
  const char* id;
  std::vector<std::uint32_t> codes;
  std::deque<std::optional<double>> indicators;
  std::deque<std::uint64_t> counts;
  std::vector<std::uint32_t> bitmapped;  // the codes read through the bitmap
  Bitmap bitmap;
};

void PrintTo(const AnnouncedCase& c, std::ostream* os) {
  *os << c.id;
}

class WalkAnnouncedBitmap : public testing::TestWithParam<AnnouncedCase> {};

// The 031031 values after 222000, 223000, 224000, 225000 or 232000 are that operator's bitmap,
// also without 236000. A first one counts back from the operator (a replication factor in front
// of the bitmap is not data); a later one refers to the same data as the bitmap before it.
TEST_P(WalkAnnouncedBitmap, RefersToTheDataBeforeTheOperators) {
  const AnnouncedCase& c = GetParam();
  const Walked w = walk_codes(c.codes, c.indicators, c.counts);
  std::vector<std::uint32_t> bitmapped;
  for (const Call& call : w.calls) {
    if (call.kind == 'B') bitmapped.push_back(call.code);
  }
  EXPECT_EQ(bitmapped, c.bitmapped);
  EXPECT_EQ(w.bitmap, c.bitmap);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WalkAnnouncedBitmap,
    testing::Values(AnnouncedCase{"after_a_delayed_factor",
                                  {1001, 1002, 224000, 101000, 31001, 31031, 224255, 224255},
                                  {1.0, 0.0},
                                  {2},
                                  {1002},
                                  {1, 0}},
                    AnnouncedCase{"second_block_same_data",
                                  {1001, 1002, 1003, 222000, 101003, 31031, 1001, 223000, 101003,
                                   31031, 223255, 223255},
                                  {1.0, 0.0, 1.0, 0.0, 1.0, 1.0},
                                  {},
                                  {1001},
                                  {0, 1, 1}},
                    AnnouncedCase{"reused_by_237000",
                                  {1001, 1002, 222000, 101002, 31031, 1001, 223000, 237000, 223255},
                                  {1.0, 0.0},
                                  {},
                                  {1002},
                                  {1, 0}},
                    AnnouncedCase{"cancelled_by_235000",
                                  {1001, 1002, 222000, 101002, 31031, 235000, 1003, 224000, 101001,
                                   31031, 224255},
                                  {1.0, 0.0, 0.0},
                                  {},
                                  {1003},
                                  {0}}),
    [](const testing::TestParamInfo<AnnouncedCase>& p) { return p.param.id; });

using Codings = std::vector<Coding>;

// A bitmapped read reads the element as it was read (201, 202 and 207 then in force), not with
// the operators in force at the read; 225255 adds its bit to that width.
TEST(WalkBitmappedRead, UsesTheCodingTheElementWasReadWith) {
  const Walked w = walk_codes({201130, 1001, 201000, 207001, 1003, 207000, 1002, 222000, 236000,
                               31031, 31031, 31031, 201140, 202140, 223255, 223255, 225255},
                              {0.0, 0.0, 0.0});
  EXPECT_EQ(w.codings, (Codings{{1001, 10},
                                {1003, 12, 2, -500},
                                {1002, 8},
                                {31031, 8},
                                {31031, 8},
                                {31031, 8},
                                {1001, 10},
                                {1003, 12, 2, -500},
                                {1002, 9, 0, -256}}));
}

// 203YYY: each element descriptor up to 203255 defines a reference value (no associated field
// or value of its own); from then on the element reads with it until 203000. A later phase
// replaces the references it names and keeps the others.
TEST(WalkNewReferences, DefinedUntil203255AndDroppedBy203000) {
  const Walked w = walk_codes({204004, 203012, 1001, 1003, 203255, 1001, 1003, 1002, 203010, 1003,
                               203255, 1001, 1003, 203000, 1001, 1003});
  EXPECT_EQ(w.calls, (std::vector<Call>{{'R', 1001},
                                        {'R', 1003},
                                        {'A', 4},
                                        {'E', 1001},
                                        {'A', 4},
                                        {'E', 1003},
                                        {'A', 4},
                                        {'E', 1002},
                                        {'R', 1003},
                                        {'A', 4},
                                        {'E', 1001},
                                        {'A', 4},
                                        {'E', 1003},
                                        {'A', 4},
                                        {'E', 1001},
                                        {'A', 4},
                                        {'E', 1003}}));
  EXPECT_EQ(w.codings, (Codings{{1001, 12},
                                {1003, 12},
                                {1001, 8, 0, -1},
                                {1003, 8, 1, -2},
                                {1002, 8},
                                {1003, 10},
                                {1001, 8, 0, -1},
                                {1003, 8, 1, -3},
                                {1001, 8},
                                {1003, 8, 1, -50}}));
  EXPECT_EQ(w.history, (History{1001, 1003, 1002, 1001, 1003, 1001, 1003}));
}

// The multiplier of 207YYY applies to Table B's reference, not to one that 203YYY defined.
TEST(WalkNewReferences, StandAsWrittenUnder207) {
  const Walked w = walk_codes({207002, 203012, 1003, 203255, 1003, 1002, 207000});
  EXPECT_EQ(w.codings, (Codings{{1003, 12}, {1003, 15, 3, -1}, {1002, 15, 2, 0}}));
}

TEST(WalkCharacters, ReadYyyOctetsAndLeaveTheHistoryAlone) {
  const Walked w = walk_codes({205003, 1001, 205000, 1002});
  EXPECT_EQ(w.calls, (std::vector<Call>{{'C', 205003}, {'E', 1001}, {'E', 1002}}));
  EXPECT_EQ(w.codings, (Codings{{205003, 24}, {1001, 8}, {1002, 8}}));
  EXPECT_EQ(w.history, (History{1001, 1002}));
}

// An element no table defines reads the width a 206YYY announced, enters the history like any
// element, and is read again with that width through a bitmap.
TEST(WalkUnknownElement, ReadsTheAnnouncedWidth) {
  const Walked w =
      walk_codes({206012, 1009, 1001, 222000, 236000, 31031, 31031, 223255}, {0.0, 1.0});
  EXPECT_EQ(
      w.codings,
      (Codings{
          {1009, 12, 0, 0, false}, {1001, 8}, {31031, 8}, {31031, 8}, {1009, 12, 0, 0, false}}));
  EXPECT_EQ(w.history, (History{1009, 1001}));
}

TEST(WalkUnknownElement, FailsWithoutA206) {
  EXPECT_EQ(walk_failure({206012, 1001, 1009}), "descriptor 001009 was not found in Table B");
}

struct OperatorCase {
  const char* id;
  std::uint32_t code;
  std::vector<Call> calls;
};

void PrintTo(const OperatorCase& c, std::ostream* os) {
  *os << c.id;
}

class WalkOperator : public testing::TestWithParam<OperatorCase> {};

// What an operator alone adds to the values depends on its YYY.
TEST_P(WalkOperator, EmitsWhatItStandsFor) {
  EXPECT_EQ(walk_codes({GetParam().code}).calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WalkOperator,
    testing::Values(OperatorCase{"quality_information", 222000, {{'M', 222000}}},
                    OperatorCase{"quality_information_other_yyy", 222001, {}},
                    OperatorCase{"substituted_values_other_yyy", 223001, {{'M', 223001}}},
                    OperatorCase{"bitmapped_read_without_bitmap", 224255, {}},
                    OperatorCase{"characters", 205002, {{'C', 205002}}},
                    OperatorCase{"no_characters", 205000, {}},
                    OperatorCase{"cancel_event", 241255, {{'M', 241255}}},
                    OperatorCase{"categorical_forecast", 243000, {}},
                    OperatorCase{"unknown", 228000, {}}, OperatorCase{"ieee_cancelled", 209000, {}},
                    OperatorCase{"bitmap_62", 262000, {{'M', 262000}}},
                    OperatorCase{"bitmap_62_other_yyy", 262001, {}}),
    [](const testing::TestParamInfo<OperatorCase>& p) { return p.param.id; });

// The values of a message line up with its expansion: every operator that adds a value stays in
// the expansion.
TEST(WalkOperator, WhatAddsAValueStaysInTheExpansion) {
  const TableSet tables = test_tables();
  for (std::uint32_t x = 0; x < 100; ++x) {
    for (const std::uint32_t y : {0u, 1u, 255u}) {
      const std::uint32_t code = 200000 + 1000 * x + y;
      SCOPED_TRACE(code);
      RecordingWalk<false> layout(tables, {}, {});
      const std::vector<std::uint32_t> codes = {code};
      (void)layout.walk(codes, 0);
      const auto expanded = expand(tables, codes);
      ASSERT_TRUE(expanded);
      const bool kept = std::ranges::find(expanded.value(), code) != expanded.value().end();
      EXPECT_TRUE(layout.calls.empty() || kept);
    }
  }
}

}  // namespace
}  // namespace mervane

#include "tables/carried_tables.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mervane {
namespace {

// One subset of class 0 values (a text, or missing when nullopt) and inserted characters.
struct Values {
  DecodedSubsets decoded;

  Values() {
    decoded.subsets = 1;
    decoded.subset_starts = {0};
  }
  Values& text(std::uint32_t code, std::optional<std::string> text) {
    DecodedValue& v = decoded.values.emplace_back();
    v.descriptor = code;
    if (text) {
      v.text = decoded.texts.add(*text);
      v.has_text = true;
    }
    return *this;
  }
  Values& characters(std::string text) {
    this->text(205064, std::move(text));
    decoded.values.back().name = &kCharacterInsertionName;
    return *this;
  }
  Values& count(std::uint64_t n) {
    DecodedValue& v = decoded.values.emplace_back();
    v.descriptor = 31001;
    v.raw = n;
    v.has_raw = true;
    return *this;
  }
};

// A Table B entry as the fields 000010 to 000020 hold it.
Values& element(Values& v, std::optional<std::string> scale) {
  return v.text(10, "0")
      .text(11, "63")
      .text(12, "200")
      .text(13, "WMOX     A WMO-STYLE ELEMENT")
      .text(14, "")
      .text(15, "M")
      .text(16, "-")
      .text(17, std::move(scale))
      .text(18, "+")
      .text(19, "        12")
      .text(20, " 10");
}

TEST(CarriedTables, EntriesAreReadPastValuesOutsideThem) {
  Values v;
  // A header of the tables' versions, and replication counts, are no entries.
  v.text(4, "0").text(6, "13").count(1);
  element(v, "  2").count(1);
  // A Table D entry without a name: members follow F, X and Y directly.
  v.text(10, "3").text(11, "63").text(12, "201").count(2).text(30, "063200").text(30, "001001");
  auto read = read_carried_tables(v.decoded);
  ASSERT_TRUE(read) << read.error().display();
  const CarriedTables& t = read.value();
  ASSERT_EQ(t.elements.size(), 1u);
  const ElementDefinition& e = t.elements[0];
  EXPECT_EQ(e.code, 63200u);
  EXPECT_EQ(e.abbreviation, "WMOX");
  EXPECT_EQ(e.name, "A WMO-STYLE ELEMENT");
  EXPECT_EQ(e.unit, "M");
  EXPECT_EQ(e.scale, -2);
  EXPECT_EQ(e.reference, 12);
  EXPECT_EQ(e.width, 10u);
  ASSERT_EQ(t.sequences.size(), 1u);
  EXPECT_EQ(t.sequences[0].sequence.code, 363201u);
  EXPECT_EQ(t.sequences[0].sequence.members, (std::vector<std::uint32_t>{63200, 1001}));
  EXPECT_EQ(t.sequences[0].mnemonic, "");
}

struct FaultCase {
  const char* id;
  Values values;
  std::string expected;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.id;
}

std::vector<FaultCase> fault_cases() {
  std::vector<FaultCase> cases;
  {
    Values v;
    element(v, std::nullopt);
    cases.push_back({"missing-scale", std::move(v), "Table B entry 063200 lacks its units scale"});
  }
  {
    Values v;
    v.text(10, "0").text(11, "63");
    cases.push_back({"cut-short", std::move(v), "table entry 1 lacks its Y descriptor"});
  }
  {
    Values v;
    v.text(10, "3").text(11, "63").text(12, "999");
    cases.push_back(
        {"Y-too-large", std::move(v), "table entry 1 has Y \"999\", not a number from 0 to 255"});
  }
  {
    Values v;
    v.text(10, "3").text(11, "63").text(12, "201").characters("NAMED    BUT EMPTY");
    cases.push_back({"no-members", std::move(v), "Table D entry 363201 has no members"});
  }
  {
    Values v;
    v.text(10, "3").text(11, "63").text(12, "201").text(30, std::nullopt);
    cases.push_back({"missing-member", std::move(v), "Table D entry 363201 has member 1 missing"});
  }
  return cases;
}

class CarriedTableFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(CarriedTableFaults, AreBadTableEntryErrors) {
  auto read = read_carried_tables(GetParam().values.decoded);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), ErrorKind::BadTableEntry);
  EXPECT_EQ(read.error().display(), "bad table entry: " + GetParam().expected);
}

std::string case_name(const testing::TestParamInfo<FaultCase>& param) {
  std::string name = param.param.id;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CarriedTableFaults, testing::ValuesIn(fault_cases()), case_name);

TEST(CarriedTables, LayingOverRefusesEntriesNoDecodeCouldUse) {
  TableSet base;
  ElementDefinition wide;
  wide.code = 63200;
  wide.unit = "K";
  wide.width = 65;
  auto laid = lay_over(base, std::span(&wide, 1), {});
  ASSERT_FALSE(laid);
  EXPECT_EQ(laid.error().display(),
            "bad table entry: Table B entry 063200 has a width of 65 bits, more than the 64 a "
            "number can have");
  SequenceDefinition misplaced;
  misplaced.code = 63201;
  misplaced.members = {1001};
  laid = lay_over(base, {}, std::span(&misplaced, 1));
  ASSERT_FALSE(laid);
  EXPECT_EQ(laid.error().display(), "bad table entry: Table D entry 063201 is no sequence");
}

}  // namespace
}  // namespace mervane

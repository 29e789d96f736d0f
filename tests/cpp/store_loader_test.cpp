#include "tables/store_loader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace mervane {
namespace {

using Words = std::vector<std::uint32_t>;

// A small store in the layout tools/build_store.py writes: one master set (version 45) and one
// local set (local version 1, centre 98), each section open to damage before it is packed.
struct StorePieces {
  std::vector<std::string> strings = {"airTemperature", "double", "AIR TEMPERATURE", "K",
                                      "Haze",           "model",  "MODEL",           "CODE TABLE"};
  Words elements = {12101, 0, 1, 2, 3, 2, 0xFFFFFF9C, 0xFFFFFFFF, 16,  // reference -100
                    1192,  5, 1, 6, 7, 0, 0,          0,          8};
  Words sequences = {301001, 0, 2};
  Words members = {1001, 1002};
  Words code_tables = {0, 1};
  Words entries = {5, 0, 4};
  // master table, version, local version, centre, sub-centre, flags, then (first, count) of
  // element ids, sequence ids and (code, table) pairs in `refs`.
  Words sets = {0, 45, 0, 0,  0, 0, 0, 1, 1, 1, 2, 1,  //
                0, 0,  1, 98, 0, 1, 4, 1, 5, 0, 5, 0};
  Words refs = {0, 0, 20003, 0, 1};
  Words names = {12101, 0, 2};
  std::uint32_t format = 1;

  std::vector<std::uint8_t> pack() const {
    Words offsets = {0};
    std::string blob;
    for (const std::string& s : strings) {
      blob += s;
      offsets.push_back(static_cast<std::uint32_t>(blob.size()));
    }
    std::vector<std::vector<std::uint8_t>> sections;
    const auto words = [&](const Words& w) {
      std::vector<std::uint8_t> out;
      for (std::uint32_t v : w)
        for (int b = 0; b < 4; ++b)
          out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
      sections.push_back(out);
    };
    words(offsets);
    sections.emplace_back(blob.begin(), blob.end());
    for (const Words* w :
         {&elements, &sequences, &members, &code_tables, &entries, &sets, &refs, &names})
      words(*w);
    std::vector<std::uint8_t> out = {'M', 'E', 'R', 'V', 'T', 'B', 'L', 'S'};
    const auto put = [&](std::size_t at, std::uint32_t v) {
      for (int b = 0; b < 4; ++b)
        out[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v >> (8 * b));
    };
    out.resize(16 + 8 * sections.size());
    put(8, format);
    put(12, static_cast<std::uint32_t>(sections.size()));
    for (std::size_t i = 0; i < sections.size(); ++i) {
      put(16 + 8 * i, static_cast<std::uint32_t>(out.size()));
      put(20 + 8 * i, static_cast<std::uint32_t>(sections[i].size()));
      out.insert(out.end(), sections[i].begin(), sections[i].end());
      out.resize((out.size() + 3) / 4 * 4);
    }
    return out;
  }
};

std::string outcome(std::vector<std::uint8_t> bytes) {
  auto store = TableStore::from_bytes(std::move(bytes), "t.bin");
  if (store) return "opened";
  if (store.error().kind() != ErrorKind::Parse) return "not a Parse error";
  return store.error().detail();
}

TEST(TableStore, LoadsMasterAndLocalSets) {
  auto opened = TableStore::from_bytes(StorePieces{}.pack(), "t.bin");
  ASSERT_TRUE(opened) << opened.error().display();
  const TableStore& store = opened.value();
  EXPECT_EQ(store.master_versions(0), std::vector<std::uint8_t>{45});
  EXPECT_TRUE(store.master_versions(1).empty());

  auto master = store.load({0, 45, 1, 98, 0}, false);
  ASSERT_TRUE(master);
  const ElementDefinition* e = master.value().element(12101);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->abbreviation, "airTemperature");
  EXPECT_EQ(e->name, "AIR TEMPERATURE");
  EXPECT_EQ(e->reference, -100);
  EXPECT_EQ(e->scale, 2);
  EXPECT_EQ(e->width, 16);
  EXPECT_EQ(master.value().element(1192), nullptr);
  EXPECT_EQ(master.value().sequence(301001)->members, (std::vector<std::uint32_t>{1001, 1002}));
  EXPECT_EQ(*code_meaning(master.value(), 20003, 5), "Haze");

  auto with_local = store.load({0, 45, 1, 98, 0}, true);
  ASSERT_TRUE(with_local);
  EXPECT_EQ(with_local.value().element(1192)->kind, ValueKind::Code);
  // A set filed under a plain local version is not version 19's.
  TableSet nineteen;
  EXPECT_FALSE(store.lay_local(nineteen, {0, 19, 1, 98, 0}));
  EXPECT_FALSE(store.lay_local(nineteen, {0, 45, 0, 98, 0}));
  EXPECT_TRUE(nineteen.elements.empty());
  EXPECT_EQ(store.local_sets(), (std::vector<LocalSetKey>{{0, 1, 98, 0, false}}));

  const auto names = store.names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].key, "airTemperature");
  EXPECT_EQ(names[0].name, "AIR TEMPERATURE");

  auto missing = store.load({0, 44, 0, 0, 0}, true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "csv/table parse error: table store t.bin holds no master table 0 version 44");
}

struct DamageCase {
  const char* id;
  std::function<void(StorePieces&, std::vector<std::uint8_t>&)> damage;
  std::string expected;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.id;
}

using Bytes = std::vector<std::uint8_t>;
const std::string kDamaged = "damaged table store t.bin: ";

class DamagedStore : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedStore, IsRefusedWithItsReason) {
  StorePieces pieces;
  Bytes none;
  GetParam().damage(pieces, none);
  Bytes bytes = pieces.pack();
  StorePieces unused;
  GetParam().damage(unused, bytes);
  EXPECT_EQ(outcome(std::move(bytes)), kDamaged + GetParam().expected);
}

// Damage to the pieces is applied before packing (the bytes are then empty), damage to the
// bytes after (the bytes are then the packed store).
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedStore,
    testing::Values(
        DamageCase{"empty", [](StorePieces&, Bytes& b) { b.clear(); }, "not a table store"},
        DamageCase{"bad-magic",
                   [](StorePieces&, Bytes& b) {
                     if (!b.empty()) b[0] = 'X';
                   },
                   "not a table store"},
        DamageCase{"newer-format", [](StorePieces& p, Bytes&) { p.format = 2; }, "format 2, not 1"},
        DamageCase{"section-count",
                   [](StorePieces&, Bytes& b) {
                     if (!b.empty()) b[12] = 9;
                   },
                   "9 sections, not 10"},
        DamageCase{"section-list-cut",
                   [](StorePieces&, Bytes& b) {
                     if (!b.empty()) b.resize(40);
                   },
                   "the section list is cut short"},
        DamageCase{"section-past-end",
                   [](StorePieces&, Bytes& b) {
                     if (!b.empty()) b.resize(b.size() - 4);
                   },
                   "section 9 (12 bytes at 420) runs past the end of the file (428 bytes)"},
        DamageCase{"section-size-wraps",
                   [](StorePieces&, Bytes& b) {
                     if (!b.empty()) b[16 + 8 * 2 + 7] = 0xFF;
                   },
                   "section 2 (4278190152 bytes at 192) runs past the end of the file (432 "
                   "bytes)"},
        DamageCase{"section-unaligned",
                   [](StorePieces&, Bytes& b) {
                     if (!b.empty()) b[16 + 8 * 3] += 1;
                   },
                   "section 3 is not aligned"},
        DamageCase{"partial-record", [](StorePieces& p, Bytes&) { p.elements.pop_back(); },
                   "section 2 holds 68 bytes, not a multiple of 36"},
        DamageCase{"no-string-offsets",
                   [](StorePieces&, Bytes& b) {
                     if (!b.empty()) b[20] = 0;
                   },
                   "the string offsets are missing"},
        DamageCase{"first-string-offset",
                   [](StorePieces&, Bytes& b) {
                     if (!b.empty()) b[96] = 1;
                   },
                   "the first string does not start at 0"},
        DamageCase{"string-offsets-fall",
                   [](StorePieces&, Bytes& b) {
                     if (!b.empty()) b[96 + 8] = 1;
                   },
                   "string 1 runs from 14 to 1 of 60 bytes"},
        DamageCase{"string-past-bytes",
                   [](StorePieces&, Bytes& b) {
                     if (!b.empty()) b[96 + 4 * 8] = 200;
                   },
                   "string 7 runs from 50 to 200 of 60 bytes"},
        DamageCase{"string-not-utf8", [](StorePieces& p, Bytes&) { p.strings[4] = "Ha\xffze"; },
                   "string 4 is not UTF-8"},
        DamageCase{"element-string", [](StorePieces& p, Bytes&) { p.elements[12] = 8; },
                   "element 1 names string 8 of 8"},
        DamageCase{"element-width", [](StorePieces& p, Bytes&) { p.elements[8] = 0x10000; },
                   "element 0 is 65536 bits wide"},
        DamageCase{"sequence-members", [](StorePieces& p, Bytes&) { p.sequences[2] = 3; },
                   "sequence 0 lists members past the 2 held"},
        DamageCase{"sequence-members-wrap",
                   [](StorePieces& p, Bytes&) { p.sequences[1] = 0xFFFFFFFF; },
                   "sequence 0 lists members past the 2 held"},
        DamageCase{"code-table-entries", [](StorePieces& p, Bytes&) { p.code_tables[0] = 1; },
                   "code table 0 lists entries past the 1 held"},
        DamageCase{"entry-string", [](StorePieces& p, Bytes&) { p.entries[2] = 99; },
                   "code table entry 0 names string 99 of 8"},
        DamageCase{"name-string", [](StorePieces& p, Bytes&) { p.names[2] = 8; },
                   "name 0 names string 8 of 8"},
        DamageCase{"set-field", [](StorePieces& p, Bytes&) { p.sets[1] = 256; },
                   "table set 0 has a field out of range"},
        DamageCase{"set-flags", [](StorePieces& p, Bytes&) { p.sets[17] = 4; },
                   "table set 1 has a field out of range"},
        DamageCase{"set-refs", [](StorePieces& p, Bytes&) { p.sets[18] = 5; },
                   "table set 1 lists references past the 5 held"},
        DamageCase{"set-code-table-pairs", [](StorePieces& p, Bytes&) { p.sets[11] = 0x80000001; },
                   "table set 0 lists references past the 5 held"},
        DamageCase{"set-element-id", [](StorePieces& p, Bytes&) { p.refs[4] = 2; },
                   "table set 1 names element 2 of 2"},
        DamageCase{"set-sequence-id", [](StorePieces& p, Bytes&) { p.refs[1] = 1; },
                   "table set 0 names sequence 1 of 1"},
        DamageCase{"set-code-table-id", [](StorePieces& p, Bytes&) { p.refs[3] = 1; },
                   "table set 0 names code table 1 of 1"}),
    [](const testing::TestParamInfo<DamageCase>& param_info) {
      std::string name = param_info.param.id;
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

TEST(TableStore, EveryCutIsRefused) {
  const Bytes whole = StorePieces{}.pack();
  for (std::size_t size = 0; size < whole.size(); ++size) {
    const std::string result =
        outcome(Bytes(whole.begin(), whole.begin() + static_cast<long>(size)));
    EXPECT_EQ(result.rfind(kDamaged, 0), 0u) << size << ": " << result;
  }
}

}  // namespace
}  // namespace mervane

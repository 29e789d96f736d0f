// Writing then reading: a real message's descriptors with fuzzer-chosen values, which must be
// written and read back to the same values, or refused as values that cannot be written. The
// values are what the fuzzer's bytes decode to as that message's section 4, so that factors and
// bitmaps agree with the data; one of them may then be replaced by any double.
//
// Input: template, flags (1: compressed, 2: replace a value), subsets, the value to replace,
// then section 4.
#include <cmath>
#include <cstring>

#include "common.hpp"
#include "write/decoded_values.hpp"

using namespace mervane;

namespace {

// Real descriptor lists: SYNOP, TEMP, ATMS, a TEMP with a bitmap and associated fields, a
// message of 201YYY, 202YYY and 204YYY, and one of associated fields and texts.
const std::vector<std::vector<std::uint32_t>> kTemplates = {
    {307080},
    {309052},
    {310061},
    {309052, 232000, 236000, 101000, 31002, 31031, 204002, 31021, 101000, 31002, 232255, 204000,
     235000},
    {301001, 2001,   301011, 301012, 301024, 2003,   2101,   201130, 2106,   201000,
     201132, 202130, 2121,   202000, 201000, 201133, 202129, 25001,  202000, 201000,
     25020,  25021,  8021,   4025,   111000, 31002,  10007,  204001, 31021,  11001,
     204000, 11002,  204001, 31021,  11006,  204000, 21030},
    {311010, 25061, 1015, 1022, 1065, 33002},
};

// The subsets as rows of numbers with a code per column, where they are that: numbers only,
// every subset the same codes.
bool as_rows(const std::vector<std::vector<WriteValue>>& values, std::vector<double>& numbers,
             std::vector<std::uint32_t>& codes) {
  if (values.empty()) return false;
  for (const WriteValue& v : values[0])
    codes.push_back(v.descriptor);
  for (const auto& subset : values) {
    if (subset.size() != codes.size()) return false;
    for (std::size_t i = 0; i < subset.size(); ++i) {
      if (subset[i].is_text || subset[i].new_reference || subset[i].descriptor != codes[i]) {
        return false;
      }
      numbers.push_back(subset[i].number);
    }
  }
  return true;
}

bool same(const WriteValue& a, const WriteValue& b) {
  if (a.descriptor != b.descriptor || a.is_text != b.is_text) return false;
  if (a.is_text) return a.text_missing == b.text_missing && a.text == b.text;
  return (std::isnan(a.number) && std::isnan(b.number)) || a.number == b.number;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)fuzz::fuzz_tables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const TableSet& tables = fuzz::fuzz_tables();
  BufrMessage header;
  header.unexpanded_descriptors = kTemplates[data[0] % kTemplates.size()];
  header.compressed_data = (data[1] & 1) != 0;
  header.observed_data = true;
  header.number_of_subsets = data[2] == 0 ? 1 : data[2];
  header.master_tables_version_number = 45;
  const Bytes section4(data + 4, size - 4);
  auto framed = assemble_message(header, MessageParts{{}, {}, false}, section4);
  fuzz::require(static_cast<bool>(framed), "a template frames");
  const std::vector<std::uint8_t>& message = framed.value();
  DecodeLimits limits = fuzz::fuzz_limits(8 * section4.size(), header.compressed_data);
  // 031011 and 031012 repeat their data, as the package reads and the writer writes them.
  limits.repeat_data = true;
  auto decoded = api::decode_message(message, tables, limits);
  if (!decoded) return 0;

  std::vector<std::vector<WriteValue>> values = write_values_of(decoded.value(), tables);
  if ((data[1] & 2) != 0 && size >= 12 && !values.empty() && !values[0].empty()) {
    double replacement = 0;
    std::memcpy(&replacement, data + size - 8, 8);
    WriteValue& v = values[0][data[3] % values[0].size()];
    if (!v.is_text) v.number = replacement;
  }
  const std::vector<WriteSubset> subsets(values.begin(), values.end());
  auto written = api::encode(header, MessageParts{}, subsets, tables);
  // The same numbers as rows, in rows or in columns, write the same bytes or fail alike.
  std::vector<double> numbers;
  std::vector<std::uint32_t> codes;
  if (as_rows(values, numbers, codes)) {
    const std::size_t columns = codes.size();
    std::vector<double> by_columns(numbers.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
      for (std::size_t i = 0; i < columns; ++i)
        by_columns[i * values.size() + k] = numbers[k * columns + i];
    }
    const NumberRows layouts[] = {
        {numbers.data(), values.size(), columns, static_cast<std::ptrdiff_t>(columns), 1, codes},
        {by_columns.data(), values.size(), columns, 1, static_cast<std::ptrdiff_t>(values.size()),
         codes}};
    for (const NumberRows& rows : layouts) {
      auto from_rows = api::encode(header, MessageParts{}, rows, tables);
      fuzz::require(static_cast<bool>(from_rows) == static_cast<bool>(written),
                    "rows of numbers write as values do");
      if (written) {
        fuzz::require(from_rows.value() == written.value(), "rows of numbers write the same");
      } else {
        fuzz::require(from_rows.error().display() == written.error().display(),
                      "rows of numbers fail as values do");
      }
    }
  }
  if (!written) {
    fuzz::require(written.error().kind() == ErrorKind::BadValue, "a refusal is a bad value");
    return 0;
  }
  // Written values read back: the same values, or, for a replaced one, values that write to
  // the same bytes again.
  // Constant columns cost a compressed message a few bits for every subset's value, past what
  // the default limit allows for its size: the limit is what was written.
  std::uint64_t count = 0;
  for (const auto& s : values)
    count += s.size();
  auto again = api::decode_message(written.value(), tables, DecodeLimits{count + 4096, true});
  fuzz::require(static_cast<bool>(again), "what is written decodes");
  const std::vector<std::vector<WriteValue>> read = write_values_of(again.value(), tables);
  fuzz::require(read.size() == values.size(), "as many subsets");
  if ((data[1] & 2) == 0) {
    for (std::size_t k = 0; k < read.size(); ++k) {
      fuzz::require(read[k].size() == values[k].size(), "as many values");
      for (std::size_t i = 0; i < read[k].size(); ++i)
        fuzz::require(same(read[k][i], values[k][i]), "the values written are read");
    }
  }
  const std::vector<WriteSubset> read_subsets(read.begin(), read.end());
  auto rewritten = api::encode(header, MessageParts{}, read_subsets, tables);
  fuzz::require(static_cast<bool>(rewritten), "values read back write again");
  fuzz::require(rewritten.value() == written.value(), "values read back write the same bytes");
  // Written again from its own decode, as Message.to_bytes() does.
  auto parsed = api::parse_one(written.value());
  fuzz::require(static_cast<bool>(parsed), "what is written parses");
  auto reencoded = api::reencode(parsed.value(), written.value(), tables, MessageParts{}, {},
                                 DecodeLimits{count + 4096, true});
  fuzz::require(static_cast<bool>(reencoded), "what is written re-encodes");
  fuzz::require(reencoded.value() == written.value(), "re-encoding writes the same bytes");
  return 0;
}

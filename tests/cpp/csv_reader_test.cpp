#include "tables/csv_reader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace mervane {
namespace {

using Records = std::vector<std::vector<std::string>>;

struct CsvCase {
  const char* id;
  CsvOptions options;
  std::string_view input;
  Records records;  // the records read before the failure, if any
  std::optional<std::string> error;
};

void PrintTo(const CsvCase& c, std::ostream* os) {
  *os << c.id;
}

struct Outcome {
  Records records;
  std::optional<std::string> error;
};

Outcome read_all(std::string_view input, const CsvOptions& options) {
  CsvReader reader(input, options);
  Outcome out;
  std::vector<std::string_view> fields;
  for (;;) {
    auto more = reader.next(fields);
    if (!more) {
      EXPECT_EQ(more.error().kind(), ErrorKind::Parse);
      out.error = more.error().detail();
      return out;
    }
    if (!more.value()) return out;
    out.records.emplace_back(fields.begin(), fields.end());
  }
}

class CsvReaderCases : public testing::TestWithParam<CsvCase> {};

TEST_P(CsvReaderCases, ReadsTheRecords) {
  const CsvCase& c = GetParam();
  const Outcome got = read_all(c.input, c.options);
  EXPECT_EQ(got.records, c.records);
  EXPECT_EQ(got.error, c.error);
}

constexpr CsvOptions kPlain{};
constexpr CsvOptions kEccodes{.separator = '|', .comments = true, .count_exempt_from = 3};
constexpr CsvOptions kWmo{.separator = ',', .header = true, .skip_bom = true};

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvReaderCases,
    testing::Values(
        CsvCase{"empty_input", kPlain, "", {}, {}},
        CsvCase{"empty_lines_give_no_record", kPlain, "\n\r\n\ra\n\n", {{"a"}}, {}},
        CsvCase{"lf_cr_and_crlf_end_records",
                kPlain,
                "a,b\nc,d\re,f\r\ng,h",
                {{"a", "b"}, {"c", "d"}, {"e", "f"}, {"g", "h"}},
                {}},
        CsvCase{"spaces_kept", kPlain, " a , b ", {{" a ", " b "}}, {}},
        // Quoted fields: separators and line ends inside are data, a doubled quote is one.
        CsvCase{"quoted_separator_and_line_ends",
                kPlain,
                "\"a,b\",\"c\r\nd\ne\"\nf,g",
                {{"a,b", "c\r\nd\ne"}, {"f", "g"}},
                {}},
        CsvCase{"doubled_quotes",
                kPlain,
                "\"say \"\"hi\"\"\",\"\"\"\",\"\"",
                {{"say \"hi\"", "\"", ""}},
                {}},
        // A quote that does not open a field is data; text after a closing quote joins.
        CsvCase{"quote_inside_field", kPlain, "ab\"c,d\"", {{"ab\"c", "d\""}}, {}},
        CsvCase{"text_after_closing_quote", kPlain, "\"ab\"cd\"e,f", {{"abcd\"e", "f"}}, {}},
        CsvCase{"unclosed_quote_runs_to_end", kPlain, "a,\"b\nc", {{"a", "b\nc"}}, {}},
        // A separator at the end of a line or of the input opens one last, empty field.
        CsvCase{"separator_at_end_of_input", kPlain, "a,", {{"a", ""}}, {}},
        CsvCase{"separator_at_end_of_line", kPlain, "a,\nb,", {{"a", ""}, {"b", ""}}, {}},
        // Comments only when asked, and only at the start of a record; never UTF-8 checked.
        CsvCase{"comment_skipped", kEccodes, "#x|\xFF\na|b\n#\n", {{"a", "b"}}, {}},
        CsvCase{"hash_inside_record_is_data", kEccodes, "a|#b", {{"a", "#b"}}, {}},
        CsvCase{"hash_is_data_without_comments", kPlain, "#a,b", {{"#a", "b"}}, {}},
        CsvCase{"other_separator", kEccodes, "a,b|c", {{"a,b", "c"}}, {}},
        // The header is dropped unexamined, yet sets the field count.
        CsvCase{"header_dropped_unexamined", kWmo, "\xFF,h\na,b", {{"a", "b"}}, {}},
        CsvCase{"header_sets_count",
                kWmo,
                "h,h,h\na,b",
                {},
                "CSV error: record 1 (line: 2, byte: 6): found record with 2 fields, but the "
                "previous record has 3 fields"},
        // The mark would stop a quote from opening the first field.
        CsvCase{"bom_skipped", kWmo, "\uFEFF\"h,h\",h\n\uFEFFa,b", {{"\uFEFFa", "b"}}, {}},
        CsvCase{"bom_kept_unless_asked", kPlain, "\uFEFF\"a\"", {{"\uFEFF\"a\""}}, {}},
        // Records from the exempt count on may have any length; shorter ones may not.
        CsvCase{"count_exempt_records",
                kEccodes,
                "a|b\nc|d|e|f\ng|h|i\nj|k",
                {{"a", "b"}, {"c", "d", "e", "f"}, {"g", "h", "i"}, {"j", "k"}},
                {}},
        CsvCase{"count_below_exemption",
                kEccodes,
                "a|b\nc",
                {{"a", "b"}},
                "CSV error: record 1 (line: 2, byte: 4): found record with 1 fields, but the "
                "previous record has 2 fields"},
        // A failing record is placed where reading of it began, before skipped lines; line
        // ends inside quotes count as lines.
        CsvCase{"error_placed_before_skipped_lines",
                kEccodes,
                "\"a\nb\"|c\r\n\n#x\nd",
                {{"a\nb", "c"}},
                "CSV error: record 1 (line: 3, byte: 9): found record with 1 fields, but the "
                "previous record has 2 fields"},
        CsvCase{"invalid_utf8",
                kPlain,
                "a,b\nc,d\xC3",
                {{"a", "b"}},
                "CSV parse error: record 1 (line 2, field: 1, byte: 4): invalid utf-8: invalid "
                "UTF-8 in field 1 near byte index 1"}),
    [](const testing::TestParamInfo<CsvCase>& p) { return p.param.id; });

// Fields whose quotes had to be undone live in the reader; the others are views into the input.
// Both kinds in one record, with the first undone field written before the reader grows.
TEST(CsvReader, UndoneAndPlainFieldsShareARecord) {
  std::string input;
  for (int i = 0; i < 40; ++i)
    input += "\"x\"\"" + std::string(static_cast<std::size_t>(i), 'y') + "\",plain,";
  input += "end";
  const Outcome got = read_all(input, kPlain);
  ASSERT_FALSE(got.error);
  ASSERT_EQ(got.records.size(), 1u);
  ASSERT_EQ(got.records[0].size(), 81u);
  for (std::size_t i = 0; i < 40; ++i) {
    EXPECT_EQ(got.records[0][2 * i], "x\"" + std::string(i, 'y'));
    EXPECT_EQ(got.records[0][2 * i + 1], "plain");
  }
  EXPECT_EQ(got.records[0][80], "end");
}

}  // namespace
}  // namespace mervane

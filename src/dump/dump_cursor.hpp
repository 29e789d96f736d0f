#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/decoded_value.hpp"
#include "tables/table_set.hpp"

namespace mervane {

enum class DumpForm : std::uint8_t { Text, Json };

// The values of chosen subsets of one decode as `mervane dump` prints them, a piece at a time:
// text lines under "subset N of T", aligned per subset, or the JSON list of each subset's value
// objects, the lists joined by commas. The decode and tables are held by the caller.
class DumpCursor {
 public:
  // `subsets`: the subsets to write, by index in the decode; `total`: the message's count.
  DumpCursor(const DecodedSubsets& decoded, const TableSet& tables, DumpForm form,
             std::vector<std::size_t> subsets, std::size_t total);

  // Appends the next piece, at most `chunk` values (at least one), to `out`; false when
  // everything has been written.
  bool next(std::string& out, std::size_t chunk);

 private:
  // What every value of one descriptor shares within a message, looked up at its first value.
  struct Shape {
    std::uint32_t descriptor = 0;
    const ElementDefinition* definition = nullptr;
    std::string code;  // six digits
    std::string name;
    std::size_t name_width = 0;
    std::string unit;
    bool coded = false;
    bool flag = false;
    bool plain_unit = false;  // a unit that adds nothing after a number in text
    bool is_operator = false;
    std::string json_head;  // the JSON of a value up to the value itself
    std::string json_unit;  // and after it
  };
  // One line of text as the subset's widths will pad it: offsets into `scratch_`.
  struct Row {
    const Shape* shape;
    std::size_t shown, shown_size, shown_width, meaning, meaning_size;
  };

  const Shape& shape_of(const DecodedValue& v);
  void prepare_rows(std::size_t subset);
  void text_piece(std::string& out, std::size_t chunk);
  void json_piece(std::string& out, std::size_t chunk);
  void append_json(std::string& out, const DecodedValue& v);

  const DecodedSubsets& decoded_;
  const TableSet& tables_;
  DumpForm form_;
  std::vector<std::size_t> subsets_;
  std::size_t total_;
  std::unordered_map<std::uint32_t, Shape> shapes_;
  // The shapes last looked up, by a hash of the descriptor: most lookups stop here.
  static constexpr std::size_t kRecent = 256;
  std::array<const Shape*, kRecent> recent_{};
  std::size_t at_subset_ = 0;  // in subsets_
  std::size_t at_value_ = 0;   // in that subset
  bool started_ = false;       // of the subset at at_subset_
  // The text rows of the current subset, and the widths of its columns.
  std::vector<Row> rows_;
  std::string scratch_;
  std::size_t name_width_ = 0;
  std::size_t shown_width_ = 0;
};

}  // namespace mervane

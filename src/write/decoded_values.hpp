#pragma once

#include <span>
#include <vector>

#include "data/decoded_value.hpp"
#include "data/sinks.hpp"
#include "tables/table_set.hpp"
#include "write/column_source.hpp"
#include "write/write_value.hpp"

namespace mervane {

// A decoded value as the writer takes it back: its number (an associated field's integer), its
// text (`texts` holds it and must outlive the value), or missing, meant for its descriptor. A
// text element or the characters of 205YYY is a text even when missing; `tables` are those
// it was decoded with.
WriteValue write_value_of(const DecodedValue& v, const TextStore& texts, const TableSet& tables);

// Every subset of a decode, so taken back, with the new reference values (203YYY) it read.
std::vector<std::vector<WriteValue>> write_values_of(const DecodedSubsets& decoded,
                                                     const TableSet& tables);

// The values of a subset-by-subset decode's arrays, taken back: one list for all, and each
// subset's part of it. A missing text is a missing number, which writes as a missing text.
struct DecodedRows {
  std::vector<WriteValue> values;
  std::vector<WriteSubset> subsets;
};
DecodedRows write_rows_of(const DecodedArrays& decoded);

// The columns of a column-by-column decode's arrays, of every subset or of those `chosen` (by
// index, in that order): each column holds one descriptor's values, and a new reference value
// serves every subset, so one cursor over a row of them checks every subset, and a column's
// numbers are read in place.
class DecodedColumns final : public ColumnSource {
 public:
  DecodedColumns(const DecodedArrays& decoded, std::span<const std::size_t> chosen);
  DecodedColumns(const DecodedColumns&) = delete;  // the cursor points into shape_
  DecodedColumns& operator=(const DecodedColumns&) = delete;

  std::size_t subsets() const override { return count_; }
  Status take(std::uint32_t code) override;
  WriteValue value(std::size_t k) const override;
  const double* numbers(std::span<double> scratch) const override;
  Result<std::int64_t> reference(std::uint32_t code) override { return cursor_.reference(code); }
  void skip_marker(std::uint32_t code) override { cursor_.skip_marker(code); }
  Status finish() const override { return cursor_.finish(); }

 private:
  std::size_t index(std::size_t k) const {
    return column_ * decoded_.subsets + (chosen_.empty() ? k : chosen_[k]);
  }

  const DecodedArrays& decoded_;
  std::span<const std::size_t> chosen_;
  std::size_t count_;
  std::vector<std::size_t> columns_;  // of each entry of shape_
  std::vector<WriteValue> shape_;
  ValueCursor cursor_;
  std::size_t column_ = 0;           // of the values taken last
  std::vector<std::uint8_t> texts_;  // whether a column holds a text
};

}  // namespace mervane

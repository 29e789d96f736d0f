#pragma once

#include <span>
#include <vector>

#include "data/decoded_value.hpp"
#include "tables/table_set.hpp"
#include "write/column_source.hpp"
#include "write/write_value.hpp"

namespace mervane {

// A decoded value as the writer takes it back: its number (an associated field's integer), its
// text (`texts` holds it and must outlive the value), or missing, meant for its descriptor. A
// text element or the characters of 205YYY is a text even when missing; `tables` are those
// it was decoded with.
WriteValue write_value_of(const DecodedValue& v, const TextStore& texts, const TableSet& tables);

// Every subset of a decode, so taken back.
std::vector<std::vector<WriteValue>> write_values_of(const DecodedSubsets& decoded,
                                                     const TableSet& tables);

// The columns of a column-major decode, of every subset or of those `chosen` (by index, in that
// order): each column holds one descriptor's values, so one cursor over a row of them checks
// every subset, and a column's numbers are read in place.
class DecodedColumns final : public ColumnSource {
 public:
  DecodedColumns(const DecodedSubsets& decoded, const TableSet& tables,
                 std::span<const std::size_t> chosen);
  DecodedColumns(const DecodedColumns&) = delete;  // the cursor points into shape_
  DecodedColumns& operator=(const DecodedColumns&) = delete;

  std::size_t subsets() const override { return count_; }
  Status take(std::uint32_t code) override;
  WriteValue value(std::size_t k) const override;
  bool numbers(std::span<double> out) const override;
  void skip_marker(std::uint32_t code) override { cursor_.skip_marker(code); }
  Status finish() const override { return cursor_.finish(); }

 private:
  const DecodedValue& at(std::size_t k) const {
    const std::size_t subset = chosen_.empty() ? k : chosen_[k];
    return decoded_.values[column_ * decoded_.subsets + subset];
  }

  const DecodedSubsets& decoded_;
  const TableSet& tables_;
  std::span<const std::size_t> chosen_;
  std::size_t count_;
  std::vector<WriteValue> shape_;  // the descriptor of each column
  ValueCursor cursor_;
  std::size_t column_ = 0;  // of the values taken last
};

}  // namespace mervane

/*
 * Implements the two column sources for compressed writes. SubsetColumns keeps one ValueCursor per
 * subset; each take() advances every cursor to its next value for a code and keeps pointers to
 * those values for value() and numbers(). NumberRowColumns runs a single cursor over a shape row
 * built by row_shape, finds the taken column by its offset in that row, and reads the column from
 * the number block by stride. take() must come before value() or numbers().
 */
#include "write/column_source.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace mervane {

SubsetColumns::SubsetColumns(std::span<const WriteSubset> subsets) {
  cursors_.reserve(subsets.size());
  // The second argument numbers subsets from 1, as errors count them.
  for (std::size_t k = 0; k < subsets.size(); ++k)
    cursors_.emplace_back(subsets[k], k + 1);
  taken_.reserve(subsets.size());
}

Status SubsetColumns::take(std::uint32_t code) {
  // Only the current column is kept; a failing cursor leaves it partly filled.
  taken_.clear();
  for (ValueCursor& c : cursors_) {
    MERVANE_ASSIGN(const WriteValue* v, c.next(code));
    taken_.push_back(v);
  }
  return Ok{};
}

const double* SubsetColumns::numbers(std::span<double> scratch) const {
  for (std::size_t k = 0; k < taken_.size(); ++k) {
    // One text makes the whole column null, sending the caller to value(); scratch must hold
    // subsets() doubles.
    if (taken_[k]->is_text) return nullptr;
    scratch[k] = taken_[k]->number;
  }
  return scratch.data();
}

Result<std::int64_t> SubsetColumns::reference(std::uint32_t code) {
  std::int64_t first = 0;
  for (std::size_t k = 0; k < cursors_.size(); ++k) {
    MERVANE_ASSIGN(const std::int64_t reference, cursors_[k].reference(code));
    if (k == 0) {
      first = reference;
    } else if (reference != first) {
      return value_error(k + 1, code,
                         BufrError::bad_value("compressed subsets differ: new reference value " +
                                              std::to_string(reference) + " where subset 1 has " +
                                              std::to_string(first)));
    }
  }
  return first;
}

void SubsetColumns::skip_marker(std::uint32_t code) {
  for (ValueCursor& c : cursors_)
    c.skip_marker(code);
}

Status SubsetColumns::finish() const {
  for (const ValueCursor& c : cursors_)
    MERVANE_TRY(c.finish());
  return Ok{};
}

std::vector<WriteValue> row_shape(std::size_t columns, std::span<const std::uint32_t> codes) {
  std::vector<WriteValue> shape(columns);
  // Extra codes are ignored; missing ones leave descriptor 0, meaning any.
  for (std::size_t i = 0; i < codes.size() && i < columns; ++i)
    shape[i].descriptor = codes[i];
  return shape;
}

NumberRowColumns::NumberRowColumns(const NumberRows& rows)
    : rows_(rows), shape_(row_shape(rows.columns, rows.codes)), cursor_(shape_, 1) {}

Status NumberRowColumns::take(std::uint32_t code) {
  MERVANE_ASSIGN(const WriteValue* v, cursor_.next(code));
  // The cursor walks shape_, so the pointer's offset is the column index.
  column_ = static_cast<std::size_t>(v - shape_.data());
  return Ok{};
}

WriteValue NumberRowColumns::value(std::size_t k) const {
  WriteValue v = shape_[column_];
  v.number = rows_.at(k, column_);
  return v;
}

const double* NumberRowColumns::numbers(std::span<double> scratch) const {
  const double* at = rows_.row(0) + static_cast<std::ptrdiff_t>(column_) * rows_.column_step;
  const std::ptrdiff_t step = rows_.row_step;
  // Numbers by columns (a DataFrame's) are read where they are.
  if (step == 1) return at;
  // For 3 rows of 4 in row order (row_step 4), column 2 is gathered from numbers[2], [6] and [10].
  for (std::size_t k = 0; k < rows_.rows; ++k, at += step)
    scratch[k] = *at;
  return scratch.data();
}

}  // namespace mervane

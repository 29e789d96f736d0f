#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "error/result.hpp"
#include "write/value_cursor.hpp"
#include "write/write_value.hpp"

namespace mervane {

// The values of every subset of a compressed write, taken a column at a time as the walk meets
// the descriptors. Subsets count from 0 here and from 1 in errors.
class ColumnSource {
 public:
  virtual ~ColumnSource() = default;

  virtual std::size_t subsets() const = 0;

  // Takes every subset's next value, which must be meant for `code`; the error names the first
  // subset that fails, as ValueCursor says it.
  virtual Status take(std::uint32_t code) = 0;

  // Subset k's value taken last.
  virtual WriteValue value(std::size_t k) const = 0;

  // The numbers of the values taken last, one per subset (NaN missing): where they lie in a
  // row already, else gathered into `scratch`; null where one of them is a text, which value()
  // then shows.
  virtual const double* numbers(std::span<double> scratch) const = 0;

  // The new reference value (203YYY) every subset gives next for `code`: one column read for
  // all, so they must agree.
  virtual Result<std::int64_t> reference(std::uint32_t code) = 0;

  // An operator's marker, taken where a value stands for it.
  virtual void skip_marker(std::uint32_t code) = 0;

  // Every value must have been taken.
  virtual Status finish() const = 0;
};

// Subsets given as lists of values, each list read at its own place.
class SubsetColumns final : public ColumnSource {
 public:
  explicit SubsetColumns(std::span<const WriteSubset> subsets);

  std::size_t subsets() const override { return cursors_.size(); }
  Status take(std::uint32_t code) override;
  WriteValue value(std::size_t k) const override { return *taken_[k]; }
  const double* numbers(std::span<double> scratch) const override;
  Result<std::int64_t> reference(std::uint32_t code) override;
  void skip_marker(std::uint32_t code) override;
  Status finish() const override;

 private:
  std::vector<ValueCursor> cursors_;
  std::vector<const WriteValue*> taken_;
};

// Subsets as rows of numbers in one block (NaN missing), in rows or in columns: row k's value i
// at `numbers[k * row_step + i * column_step]`, meant for `codes[i]` where codes are given (0 or
// none: any).
struct NumberRows {
  const double* numbers = nullptr;
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::ptrdiff_t row_step = 0;
  std::ptrdiff_t column_step = 1;
  std::span<const std::uint32_t> codes;

  const double* row(std::size_t k) const {
    return numbers + static_cast<std::ptrdiff_t>(k) * row_step;
  }
  double at(std::size_t k, std::size_t i) const {
    return row(k)[static_cast<std::ptrdiff_t>(i) * column_step];
  }
};

// Every row of NumberRows has the same values' places, so one cursor over a row of codes checks
// them all, and a column is read with a stride, with no value made per number.
class NumberRowColumns final : public ColumnSource {
 public:
  explicit NumberRowColumns(const NumberRows& rows);
  NumberRowColumns(const NumberRowColumns&) = delete;  // the cursor points into shape_
  NumberRowColumns& operator=(const NumberRowColumns&) = delete;

  std::size_t subsets() const override { return rows_.rows; }
  Status take(std::uint32_t code) override;
  WriteValue value(std::size_t k) const override;
  const double* numbers(std::span<double> scratch) const override;
  // Numbers carry no new reference values: this fails as a row of them would.
  Result<std::int64_t> reference(std::uint32_t code) override { return cursor_.reference(code); }
  void skip_marker(std::uint32_t code) override { cursor_.skip_marker(code); }
  Status finish() const override { return cursor_.finish(); }

 private:
  NumberRows rows_;
  std::vector<WriteValue> shape_;  // a row's codes, no numbers
  ValueCursor cursor_;
  std::size_t column_ = 0;  // of the values taken last
};

// A row of values meant for `codes` (none, or one per column), numbers missing.
std::vector<WriteValue> row_shape(std::size_t columns, std::span<const std::uint32_t> codes);

}  // namespace mervane

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bitstream/bit_writer.hpp"
#include "data/element_reader.hpp"
#include "walk/walk.hpp"
#include "write/column_source.hpp"
#include "write/repeated_bits.hpp"
#include "write/section4_writer.hpp"
#include "write/value_coding.hpp"
#include "write/value_cursor.hpp"

namespace mervane {
namespace {

// Writes one column per element, each a reference (the column's least integer), the width of
// the increments and one increment per subset: the mirror of the compressed read. A column of
// numbers is coded from the source's numbers in one pass; a value that does not code sends the
// column to the values one by one, which name the subset it fails in.
class CompressedWriter : public DescriptorWalk<CompressedWriter> {
  using Base = DescriptorWalk<CompressedWriter>;

 public:
  static constexpr const char* kDepthText = "compressed descriptor encode exceeded recursion depth";
  static constexpr bool kAbsentIndicatorIsZero = true;

  CompressedWriter(const TableSet& tables, BitWriter& out, ColumnSource& source,
                   std::uint64_t budget)
      : Base(tables, true),
        out_(out),
        source_(source),
        budget_(budget),
        raws_(source.subsets()),
        absent_(source.subsets()),
        numbers_(source.subsets()) {}

  // What the walk calls (Layout).
  Status step() {
    if (budget_ == 0) return BufrError::bad_value("descriptor encode exceeded its step budget");
    --budget_;
    return repeated_.check(out_);
  }

  Status associated_field(std::uint8_t width) {
    MERVANE_TRY(source_.take(kAssociatedFieldCode));
    return number_column(kAssociatedFieldCode, NumericCoding{width, 0, 0}, true, false);
  }

  Result<std::optional<double>> element(const CodedElement& e) {
    MERVANE_TRY(source_.take(e.code));
    if (e.is_text()) {
      MERVANE_TRY(text_column(e.code, e.coding.width));
      return std::optional<double>{};
    }
    if (e.coding.width > 64) {
      return value_error(1, e.code, BufrError::bad_value("width too large"));
    }
    const bool class31 = is_class31(e.code);
    MERVANE_TRY(number_column(e.code, e.coding, class31, !class31));
    const std::optional<std::uint64_t> first = raw_at(0);
    if (!first) return std::optional<double>{};
    return std::optional<double>{
        scaled_value(e.coding.reference, *first, scale_divisor(e.coding.scale))};
  }

  // A factor column must give every subset the same count: the subsets share one structure.
  Result<std::uint64_t> factor(const CodedElement& e) {
    MERVANE_ASSIGN(const std::optional<double> number, element(e));
    const std::optional<std::uint64_t> first = raw_at(0);
    for (std::size_t k = 1; k < source_.subsets(); ++k) {
      if (raw_at(k) != first) {
        return value_error(
            k + 1, e.code,
            BufrError::bad_value("compressed subsets differ: replication factor " +
                                 number_text(source_.value(k).number) + " where subset 1 has " +
                                 number_text(source_.value(0).number)));
      }
    }
    // A missing factor would be written as all ones, a count it never meant.
    if (!number || std::isnan(source_.value(0).number) || *number < 0 ||
        *number != std::floor(*number)) {
      return value_error(1, e.code,
                         BufrError::bad_value("a replication factor must be a whole number"));
    }
    return replication_count(number);
  }

  Status bitmapped(const CodedElement& e) {
    MERVANE_TRY(element(e));
    return Ok{};
  }

  Status characters(std::uint32_t code, std::uint16_t width) {
    MERVANE_TRY(source_.take(code));
    return text_column(code, width);
  }

  // One column read once for every subset: each must give the same value.
  Result<std::int64_t> new_reference(std::uint32_t code, std::uint8_t width) {
    MERVANE_ASSIGN(const std::int64_t reference, source_.reference(code));
    auto bits = bits_of_reference(reference, width);
    if (!bits) return value_error(1, code, std::move(bits).error());
    out_.write(bits.value(), width);
    out_.write(0, 6);
    return reference;
  }

  Status marker(std::uint32_t code) {
    source_.skip_marker(code);
    return Ok{};
  }

  std::uint64_t position() const { return out_.position(); }
  void rewind(std::uint64_t position) { repeated_.rewind(out_, position); }
  Status finish_repetitions() { return repeated_.check(out_); }

 private:
  // Where a column of fewer than 64 bits has a missing value: no such width holds all ones.
  static constexpr std::uint64_t kAbsent = ~std::uint64_t{0};

  // The least and greatest integers of a column, and whether any is missing.
  struct Span {
    std::uint64_t low = ~std::uint64_t{0};
    std::uint64_t high = 0;
    bool present = false;
    bool missing = false;
  };

  // Subset k's integer in the column last coded; nullopt when missing.
  std::optional<std::uint64_t> raw_at(std::size_t k) const {
    if (wide_ ? absent_[k] != 0 : raws_[k] == kAbsent) return std::nullopt;
    return raws_[k];
  }

  // Codes the values taken into raws_ and writes their column. All ones is a value here: a
  // reference and an increment make it, where the increment's all ones is what says missing;
  // where `missing_is_all_ones`, a missing value is written as all ones, a value like the others.
  Status number_column(std::uint32_t code, const NumericCoding& coding, bool missing_is_all_ones,
                       bool missing_rule) {
    wide_ = coding.width >= 64;
    Span span;
    if (wide_ || !quick_raws(coding, missing_is_all_ones, span)) {
      MERVANE_TRY(raws(code, coding, missing_is_all_ones, span));
    }
    return numeric_column(code, coding.width, missing_rule, span);
  }

  // The integers of a column narrower than 64 bits from its numbers in one pass; false where a
  // value is a text or does not code, for raws() to say which.
  bool quick_raws(const NumericCoding& coding, bool missing_is_all_ones, Span& span) {
    // Width 0 holds no value but all ones of no bits, left to raws().
    if (coding.width == 0 || !narrow_reference(coding.reference)) return false;
    const double* numbers = source_.numbers(numbers_);
    if (numbers == nullptr) return false;
    const double divisor = scale_divisor(coding.scale);
    const std::int64_t reference = coding.reference;
    const std::uint64_t top = all_ones(coding.width);
    std::uint64_t low = ~std::uint64_t{0};
    std::uint64_t high = 0;
    bool missing = false;
    std::uint64_t* raws = raws_.data();
    const std::size_t n = numbers_.size();
    for (std::size_t k = 0; k < n; ++k) {
      const double number = numbers[k];
      std::uint64_t raw = top;
      if (!code_narrow_number(number, divisor, reference, top, raw)) {
        if (!std::isnan(number)) return false;
        raw = top;
        if (!missing_is_all_ones) {
          raws[k] = kAbsent;
          missing = true;
          continue;
        }
      }
      raws[k] = raw;
      low = std::min(low, raw);
      high = std::max(high, raw);
    }
    span = Span{low, high, low != ~std::uint64_t{0}, missing};
    return true;
  }

  // The integers of the values taken, one value at a time, into raws_.
  Status raws(std::uint32_t code, const NumericCoding& coding, bool missing_is_all_ones,
              Span& span) {
    span = Span{};
    for (std::size_t k = 0; k < raws_.size(); ++k) {
      auto raw = raw_of_value(source_.value(k), coding, true);
      if (!raw) return value_error(k + 1, code, std::move(raw).error());
      std::optional<std::uint64_t> r = std::move(raw).value();
      if (!r && missing_is_all_ones) r = all_ones(coding.width);
      absent_[k] = r ? 0 : 1;
      raws_[k] = r ? *r : kAbsent;
      if (!r) {
        span.missing = true;
        continue;
      }
      span.low = span.present ? std::min(span.low, *r) : *r;
      span.high = std::max(span.high, *r);
      span.present = true;
    }
    return Ok{};
  }

  // The column of raws_: all missing is all ones with no increments, one value for all is that
  // value with none; else the least value and the fewest bits that hold every difference (with
  // all ones left for missing where `missing_rule`).
  Status numeric_column(std::uint32_t code, std::uint32_t width, bool missing_rule,
                        const Span& span) {
    if (!span.present) {
      out_.write(all_ones(width), width);
      out_.write(0, 6);
      return Ok{};
    }
    // A reference of all ones says every value is missing: values of all ones take a reference
    // one below and an increment of one.
    const std::uint64_t low =
        missing_rule && width > 0 && span.low == all_ones(width) ? span.low - 1 : span.low;
    if (!span.missing && span.high == low) {
      out_.write(low, width);
      out_.write(0, 6);
      return Ok{};
    }
    const std::uint64_t range = span.high - low;
    // Room for all ones past the range: 64 bits where the range already fills them.
    const bool room = missing_rule || span.missing;
    const auto increment_width = static_cast<std::uint32_t>(
        room ? (range == ~std::uint64_t{0} ? 64 : std::bit_width(range + 1))
             : std::bit_width(range));
    // The increment width has six bits.
    if (increment_width > 63) {
      return value_error(
          1, code, BufrError::bad_value("compressed values differ by more than 63 bits hold"));
    }
    out_.write(low, width);
    out_.write(increment_width, 6);
    const std::uint64_t absent = all_ones(increment_width);
    if (!wide_ && increment_width <= 56) {
      out_.write_each(raws_.size(), increment_width, [&](std::size_t k) {
        const std::uint64_t r = raws_[k];
        return r == kAbsent ? absent : r - low;
      });
      return Ok{};
    }
    for (std::size_t k = 0; k < raws_.size(); ++k) {
      const std::optional<std::uint64_t> r = raw_at(k);
      out_.write(r ? *r - low : absent, increment_width);
    }
    return Ok{};
  }

  // A text column: one text for all is that text with no increments; else an empty reference
  // and every subset's text in full.
  Status text_column(std::uint32_t code, std::uint32_t width) {
    texts_.clear();
    for (std::size_t k = 0; k < source_.subsets(); ++k) {
      auto bytes = bytes_of_text(source_.value(k), width);
      if (!bytes) return value_error(k + 1, code, std::move(bytes).error());
      texts_.push_back(std::move(bytes).value());
    }
    const bool shared = std::all_of(texts_.begin(), texts_.end(),
                                    [&](const std::string& t) { return t == texts_.front(); });
    if (shared) {
      write_text(texts_.front(), width);
      out_.write(0, 6);
      return Ok{};
    }
    const std::size_t size = width / 8;
    // The increment width counts bytes in six bits.
    if (size > 63) {
      return value_error(1, code,
                         BufrError::bad_value("compressed texts of " + std::to_string(size) +
                                              " bytes cannot differ between subsets"));
    }
    out_.write_fill(width, false);
    out_.write(size, 6);
    for (const std::string& t : texts_)
      out_.write_bytes(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    return Ok{};
  }

  void write_text(const std::string& bytes, std::uint32_t width) {
    out_.write_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    out_.write_fill(width % 8, false);
  }

  BitWriter& out_;
  RepeatedBits repeated_;
  ColumnSource& source_;
  std::uint64_t budget_;
  // The column last coded: an integer per subset, and for 64 bits and more, which are missing.
  std::vector<std::uint64_t> raws_;
  std::vector<std::uint8_t> absent_;
  bool wide_ = false;
  std::vector<double> numbers_;
  std::vector<std::string> texts_;
};

static_assert(Layout<CompressedWriter>);

}  // namespace

Result<std::vector<std::uint8_t>> write_compressed_columns(
    std::span<const std::uint32_t> descriptors, const TableSet& tables, ColumnSource& source,
    std::uint64_t values) {
  if (source.subsets() == 0) return BufrError::bad_value("a compressed message needs a subset");
  BitWriter out;
  CompressedWriter writer(tables, out, source, write_step_budget(values));
  MERVANE_TRY(writer.walk(descriptors, 0));
  MERVANE_TRY(writer.finish_repetitions());
  MERVANE_TRY(source.finish());
  return std::move(out).finish();
}

Result<std::vector<std::uint8_t>> write_compressed_columns(
    std::span<const std::uint32_t> descriptors, const TableSet& tables,
    std::span<const WriteSubset> subsets) {
  std::uint64_t values = 0;
  for (const WriteSubset& s : subsets)
    values = std::max<std::uint64_t>(values, s.size());
  SubsetColumns source(subsets);
  return write_compressed_columns(descriptors, tables, source, values);
}

Result<std::vector<std::uint8_t>> write_compressed_rows(std::span<const std::uint32_t> descriptors,
                                                        const TableSet& tables,
                                                        const NumberRows& rows) {
  NumberRowColumns source(rows);
  return write_compressed_columns(descriptors, tables, source, rows.columns);
}

}  // namespace mervane

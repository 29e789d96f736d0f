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
#include "write/repeated_bits.hpp"
#include "write/section4_writer.hpp"
#include "write/value_coding.hpp"
#include "write/value_cursor.hpp"

namespace mervane {
namespace {

// Writes one column per element, each a reference (the column's least integer), the width of
// the increments and one increment per subset: the mirror of the compressed read.
class CompressedWriter : public DescriptorWalk<CompressedWriter> {
  using Base = DescriptorWalk<CompressedWriter>;

 public:
  static constexpr const char* kDepthText = "compressed descriptor encode exceeded recursion depth";
  static constexpr bool kAbsentIndicatorIsZero = true;

  CompressedWriter(const TableSet& tables, BitWriter& out, std::vector<ValueCursor>& cursors,
                   std::uint64_t budget)
      : Base(tables, true), out_(out), cursors_(cursors), budget_(budget) {}

  // What the walk calls (Layout).
  Status step() {
    if (budget_ == 0) return BufrError::bad_value("descriptor encode exceeded its step budget");
    --budget_;
    return repeated_.check(out_);
  }

  Status associated_field(std::uint8_t width) {
    MERVANE_TRY(take(kAssociatedFieldCode));
    MERVANE_TRY(raws(kAssociatedFieldCode, NumericCoding{width, 0, 0}, true, true));
    return numeric_column(kAssociatedFieldCode, width, false);
  }

  Result<std::optional<double>> element(const CodedElement& e) {
    MERVANE_TRY(take(e.code));
    if (e.is_text()) {
      MERVANE_TRY(text_column(e.code, e.coding.width));
      return std::optional<double>{};
    }
    if (e.coding.width > 64) {
      return value_error(1, e.code, BufrError::bad_value("width too large"));
    }
    const bool class31 = is_class31(e.code);
    // All ones is a value here: a reference and an increment make it, where the increment's
    // all ones is what says missing.
    MERVANE_TRY(raws(e.code, e.coding, true, class31));
    MERVANE_TRY(numeric_column(e.code, e.coding.width, !class31));
    const std::optional<std::uint64_t>& first = raws_.front();
    if (!first) return std::optional<double>{};
    return std::optional<double>{
        scaled_value(e.coding.reference, *first, scale_divisor(e.coding.scale))};
  }

  // A factor column must give every subset the same count: the subsets share one structure.
  Result<std::uint64_t> factor(const CodedElement& e) {
    MERVANE_ASSIGN(const std::optional<double> number, element(e));
    for (std::size_t k = 1; k < raws_.size(); ++k) {
      if (raws_[k] != raws_[0]) {
        return value_error(
            k + 1, e.code,
            BufrError::bad_value("compressed subsets differ: replication factor " +
                                 number_text(taken_[k]->number) + " where subset 1 has " +
                                 number_text(taken_[0]->number)));
      }
    }
    // A missing factor would be written as all ones, a count it never meant.
    if (!number || std::isnan(taken_[0]->number) || *number < 0 || *number != std::floor(*number)) {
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
    MERVANE_TRY(take(code));
    return text_column(code, width);
  }

  // One column read once for every subset: each must give the same value.
  Result<std::int64_t> new_reference(std::uint32_t code, std::uint8_t width) {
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
    auto bits = bits_of_reference(first, width);
    if (!bits) return value_error(1, code, std::move(bits).error());
    out_.write(bits.value(), width);
    out_.write(0, 6);
    return first;
  }

  Status marker(std::uint32_t code) {
    for (ValueCursor& c : cursors_)
      c.skip_marker(code);
    return Ok{};
  }

  std::uint64_t position() const { return out_.position(); }
  void rewind(std::uint64_t position) { repeated_.rewind(out_, position); }
  Status finish_repetitions() { return repeated_.check(out_); }

 private:
  // Each subset's next value, meant for `code`.
  Status take(std::uint32_t code) {
    taken_.clear();
    for (ValueCursor& c : cursors_) {
      MERVANE_ASSIGN(const WriteValue* v, c.next(code));
      taken_.push_back(v);
    }
    return Ok{};
  }

  // The integers of the values taken, into raws_; where `missing_is_all_ones`, a missing value
  // is written as all ones, a value like the others.
  Status raws(std::uint32_t code, const NumericCoding& coding, bool all_ones_is_value,
              bool missing_is_all_ones) {
    raws_.clear();
    for (std::size_t k = 0; k < taken_.size(); ++k) {
      auto raw = raw_of_value(*taken_[k], coding, all_ones_is_value);
      if (!raw) return value_error(k + 1, code, std::move(raw).error());
      std::optional<std::uint64_t> r = std::move(raw).value();
      if (!r && missing_is_all_ones) r = all_ones(coding.width);
      raws_.push_back(r);
    }
    return Ok{};
  }

  // The column of raws_: all missing is all ones with no increments, one value for all is that
  // value with none; else the least value and the fewest bits that hold every difference (with
  // all ones left for missing where `missing_rule`).
  Status numeric_column(std::uint32_t code, std::uint32_t width, bool missing_rule) {
    std::optional<std::uint64_t> low;
    std::uint64_t high = 0;
    bool missing = false;
    for (const auto& r : raws_) {
      if (!r) {
        missing = true;
        continue;
      }
      low = low ? std::min(*low, *r) : *r;
      high = std::max(high, *r);
    }
    if (!low) {
      out_.write(all_ones(width), width);
      out_.write(0, 6);
      return Ok{};
    }
    // A reference of all ones says every value is missing: values of all ones take a reference
    // one below and an increment of one.
    if (missing_rule && width > 0 && *low == all_ones(width)) low = *low - 1;
    if (!missing && high == *low) {
      out_.write(*low, width);
      out_.write(0, 6);
      return Ok{};
    }
    const std::uint64_t range = high - *low;
    const auto increment_width =
        static_cast<std::uint32_t>(std::bit_width(missing_rule || missing ? range + 1 : range));
    // The increment width has six bits.
    if (increment_width > 63) {
      return value_error(
          1, code, BufrError::bad_value("compressed values differ by more than 63 bits hold"));
    }
    out_.write(*low, width);
    out_.write(increment_width, 6);
    const std::uint64_t absent = all_ones(increment_width);
    for (const auto& r : raws_)
      out_.write(r ? *r - *low : absent, increment_width);
    return Ok{};
  }

  // A text column: one text for all is that text with no increments; else an empty reference
  // and every subset's text in full.
  Status text_column(std::uint32_t code, std::uint32_t width) {
    texts_.clear();
    for (std::size_t k = 0; k < taken_.size(); ++k) {
      auto bytes = bytes_of_text(*taken_[k], width);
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
  std::vector<ValueCursor>& cursors_;
  std::uint64_t budget_;
  std::vector<const WriteValue*> taken_;
  std::vector<std::optional<std::uint64_t>> raws_;
  std::vector<std::string> texts_;
};

static_assert(Layout<CompressedWriter>);

}  // namespace

Result<std::vector<std::uint8_t>> write_compressed_columns(
    std::span<const std::uint32_t> descriptors, const TableSet& tables,
    std::span<const WriteSubset> subsets) {
  if (subsets.empty()) return BufrError::bad_value("a compressed message needs a subset");
  std::vector<ValueCursor> cursors;
  cursors.reserve(subsets.size());
  std::uint64_t values = 0;
  for (std::size_t k = 0; k < subsets.size(); ++k) {
    cursors.emplace_back(subsets[k], k + 1);
    values = std::max<std::uint64_t>(values, subsets[k].size());
  }
  BitWriter out;
  CompressedWriter writer(tables, out, cursors, write_step_budget(values));
  MERVANE_TRY(writer.walk(descriptors, 0));
  MERVANE_TRY(writer.finish_repetitions());
  for (const ValueCursor& c : cursors)
    MERVANE_TRY(c.finish());
  return std::move(out).finish();
}

}  // namespace mervane

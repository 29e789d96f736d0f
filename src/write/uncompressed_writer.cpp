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

// Writes one value per element, subset after subset: the mirror of the uncompressed read.
class UncompressedWriter : public DescriptorWalk<UncompressedWriter> {
  using Base = DescriptorWalk<UncompressedWriter>;

 public:
  static constexpr const char* kDepthText = "descriptor encode exceeded recursion depth";
  static constexpr bool kAbsentIndicatorIsZero = false;

  UncompressedWriter(const TableSet& tables, BitWriter& out, std::uint64_t budget)
      : Base(tables, true), out_(out), budget_(budget) {}

  Status write_subset(std::span<const std::uint32_t> descriptors, ValueCursor cursor) {
    state_.reset(0);
    cursor_ = &cursor;
    repeated_.clear();
    MERVANE_TRY(walk(descriptors, 0));
    MERVANE_TRY(finish_repetitions());
    return cursor.finish();
  }

  // What the walk calls (Layout).
  Status step() {
    if (budget_ == 0) return BufrError::bad_value("descriptor encode exceeded its step budget");
    --budget_;
    return repeated_.check(out_);
  }

  Status associated_field(std::uint8_t width) {
    MERVANE_ASSIGN(const WriteValue* v, cursor_->next(kAssociatedFieldCode));
    // An associated field is its plain integer; all ones is a value of it like any other.
    auto raw = raw_of_value(*v, NumericCoding{width, 0, 0}, true);
    if (!raw) return fail(kAssociatedFieldCode, std::move(raw).error());
    const std::optional<std::uint64_t> bits = std::move(raw).value();
    out_.write(bits ? *bits : ~std::uint64_t{0}, width);
    return Ok{};
  }

  Result<std::optional<double>> element(const CodedElement& e) {
    MERVANE_ASSIGN(const WriteValue* v, cursor_->next(e.code));
    last_ = v;
    if (e.is_text()) {
      MERVANE_TRY(text(e.code, *v, e.coding.width));
      return std::optional<double>{};
    }
    const bool class31 = is_class31(e.code);
    // A present number of a narrow width in a few instructions; the rest, and every failure,
    // by raw_of_value.
    const std::uint32_t width = e.coding.width;
    if (!v->is_text && width != 0 && width < 64 && narrow_reference(e.coding.reference)) {
      const std::uint64_t top = all_ones(width);
      std::uint64_t bits = 0;
      if (code_narrow_number(v->number, scale_divisor(e.coding.scale), e.coding.reference,
                             class31 ? top : top - 1, bits)) {
        out_.write(bits, width);
        return std::optional<double>{v->number};
      }
    }
    auto raw = raw_of_value(*v, e.coding, class31);
    if (!raw) return fail(e.code, std::move(raw).error());
    const std::optional<std::uint64_t> bits = std::move(raw).value();
    if (bits) {
      out_.write(*bits, e.coding.width);
    } else {
      if (e.coding.width > 64) return fail(e.code, BufrError::bad_value("width too large"));
      out_.write_fill(e.coding.width, true);
    }
    if (bits) return std::optional<double>{v->number};
    // A class 31 element has no missing value: all ones reads back as the number it codes.
    if (class31) {
      return std::optional<double>{scaled_value(e.coding.reference, all_ones(e.coding.width),
                                                scale_divisor(e.coding.scale))};
    }
    return std::optional<double>{};
  }

  Result<std::uint64_t> factor(const CodedElement& e) {
    MERVANE_ASSIGN(const std::optional<double> number, element(e));
    // A missing factor would be written as all ones, a count it never meant.
    if (!number || std::isnan(last_->number) || *number < 0 || *number != std::floor(*number)) {
      return fail(e.code, BufrError::bad_value("a replication factor must be a whole number"));
    }
    return replication_count(number);
  }

  Status bitmapped(const CodedElement& e) {
    MERVANE_TRY(element(e));
    return Ok{};
  }

  Status characters(std::uint32_t code, std::uint16_t width) {
    MERVANE_ASSIGN(const WriteValue* v, cursor_->next(code));
    return text(code, *v, width);
  }

  Result<std::int64_t> new_reference(std::uint32_t code, std::uint8_t width) {
    MERVANE_ASSIGN(const std::int64_t reference, cursor_->reference(code));
    auto bits = bits_of_reference(reference, width);
    if (!bits) return fail(code, std::move(bits).error());
    out_.write(bits.value(), width);
    return reference;
  }

  Status marker(std::uint32_t code) {
    cursor_->skip_marker(code);
    return Ok{};
  }

  std::uint64_t position() const { return out_.position(); }
  void rewind(std::uint64_t position) { repeated_.rewind(out_, position); }
  Status finish_repetitions() { return repeated_.check(out_); }

 private:
  BufrError fail(std::uint32_t code, const BufrError& what) const {
    return value_error(cursor_->number(), code, what);
  }

  Status text(std::uint32_t code, const WriteValue& v, std::uint32_t width) {
    auto bytes = bytes_of_text(v, width);
    if (!bytes) return fail(code, std::move(bytes).error());
    const std::string& b = bytes.value();
    out_.write_bytes(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    out_.write_fill(width % 8, false);
    return Ok{};
  }

  BitWriter& out_;
  RepeatedBits repeated_;
  std::uint64_t budget_;
  ValueCursor* cursor_ = nullptr;
  const WriteValue* last_ = nullptr;  // the value element() wrote last
};

static_assert(Layout<UncompressedWriter>);

}  // namespace

Result<std::vector<std::uint8_t>> write_uncompressed_subsets(
    std::span<const std::uint32_t> descriptors, const TableSet& tables,
    std::span<const WriteSubset> subsets) {
  std::uint64_t values = 0;
  for (const WriteSubset& s : subsets)
    values += s.size();
  BitWriter out;
  UncompressedWriter writer(tables, out, write_step_budget(values));
  for (std::size_t k = 0; k < subsets.size(); ++k) {
    MERVANE_TRY(writer.write_subset(descriptors, ValueCursor(subsets[k], k + 1)));
  }
  return std::move(out).finish();
}

Result<std::vector<std::uint8_t>> write_uncompressed_rows(
    std::span<const std::uint32_t> descriptors, const TableSet& tables, const NumberRows& rows) {
  BitWriter out;
  UncompressedWriter writer(tables, out, write_step_budget(rows.rows * rows.columns));
  // One row of values at a time, refilled for each subset.
  std::vector<WriteValue> row = row_shape(rows.columns, rows.codes);
  for (std::size_t k = 0; k < rows.rows; ++k) {
    for (std::size_t i = 0; i < rows.columns; ++i)
      row[i].number = rows.at(k, i);
    MERVANE_TRY(writer.write_subset(descriptors, ValueCursor(row, k + 1)));
  }
  return std::move(out).finish();
}

}  // namespace mervane

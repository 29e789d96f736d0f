#pragma once

#include <cstdint>
#include <optional>

#include "tables/table_set.hpp"
#include "walk/coding_state.hpp"

namespace mervane {

// How element `code` is coded under the operators in force: `d` is its Table B entry, or null
// for a local element that no table defines, which takes the width 206YYY announced (the
// caller has checked that one is in force) with no scale or reference. Inline: every element
// passes here.
inline CodedElement coded_element(std::uint32_t code, const ElementDefinition* d,
                                  const ValueCodingState& state) {
  CodedElement e{code, d, {}};
  NumericCoding& coding = e.coding;
  if (d == nullptr) {
    coding.width = state.local_width.value_or(0);
    return e;
  }
  if (d->kind == ValueKind::Text) {
    coding.width = state.text_width ? *state.text_width : d->width;
    return e;
  }
  if (state.local_width) {
    coding.width = *state.local_width;
  } else {
    const std::int64_t width = std::int64_t{d->width} + state.width_delta;
    coding.width = width > 0 ? static_cast<std::uint32_t>(width) : 0;
  }
  coding.scale = std::int64_t{d->scale} + state.scale_delta;
  // A reference from 203YYY stands as written: 207YYY's multiplier is not applied to it, as
  // the encoders that write it (and ecCodes) have it.
  const std::int64_t* defined = state.new_references.empty() ? nullptr : state.new_reference(code);
  if (defined != nullptr) {
    coding.reference = *defined;
  } else {
    // Two's-complement product, wrapping like the encoders that wrote it.
    coding.reference =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(d->reference) *
                                  static_cast<std::uint64_t>(state.reference_multiplier));
  }
  return e;
}

// Every one of `width` bits set; widths of 64 and more have no missing value.
inline bool is_all_ones(std::uint64_t raw, std::uint32_t width) {
  return width <= 63 && raw == (std::uint64_t{1} << width) - 1;
}

// The all-ones value of `width` bits (every bit set for 64 and more).
inline std::uint64_t all_ones(std::uint32_t width) {
  return width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
}

// A numeric element's coding adjusted for 225255 (difference statistics): reference -2^width,
// one bit more. A text keeps its coding.
CodedElement difference_coding(const CodedElement& e);

// A new reference value of `width` bits (1 to 64): sign in the leftmost bit, magnitude in the
// others.
std::int64_t sign_and_magnitude(std::uint64_t raw, std::uint32_t width);

// The replication count for a factor's number: truncated, 0 when absent or negative,
// saturated at the top of the 64-bit range.
std::uint64_t replication_count(std::optional<double> number);

}  // namespace mervane

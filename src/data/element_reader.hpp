#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bitstream/bit_reader.hpp"
#include "data/coding_state.hpp"
#include "data/sinks.hpp"
#include "error/result.hpp"
#include "tables/table_set.hpp"

namespace mervane {

// How element `code` reads under the operators in force: `d` is its Table B entry, or null for
// a local element that no table defines, which reads the width 206YYY announced (the caller has
// checked that one is in force) with no scale or reference. Inline: every element passes here.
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

// 10^scale by binary exponentiation; for a negative scale the reciprocal of 10^-scale.
double scale_divisor(std::int64_t scale);

// (reference + raw) exactly, rounded once to a double, divided by `divisor`.
inline double scaled_value(std::int64_t reference, std::uint64_t raw, double divisor) {
  // Nearly always the sum fits 64 bits, where the conversion is one instruction.
  std::int64_t sum = 0;
  if (raw <= INT64_MAX &&
      !__builtin_add_overflow(reference, static_cast<std::int64_t>(raw), &sum)) {
    return static_cast<double>(sum) / divisor;
  }
  __extension__ using Int128 = __int128;
  return static_cast<double>(Int128{reference} + Int128{raw}) / divisor;
}

// Turns the bytes of a character element into its text in place: ASCII kept, other bytes as
// "?", trailing white space dropped. False when the text is missing (no bytes, all 0xFF).
bool decode_ia5_text(std::string& bytes);

// The replication count for a factor's number: truncated, 0 when absent or negative,
// saturated at the top of the 64-bit range.
std::uint64_t replication_count(std::optional<double> number);

// What a numeric element stands for once read with `scale`; `meanings` is its code table, when
// the sink keeps meanings. A local element that no table defines has a fixed name and no
// meanings.
inline Emitted numeric_emitted(const CodedElement& e, std::int64_t scale,
                               const CodeTable* meanings) {
  if (e.definition == nullptr) return Emitted{e.code, &kUnknownElementName};
  const ElementDefinition& d = *e.definition;
  return Emitted{d.code, &d.name, &d, record_scale(scale), meanings};
}

// A numeric element's coding adjusted for 225255 (difference statistics): reference -2^width,
// one bit more. A text is read as it was.
CodedElement difference_coding(const CodedElement& e);

// A new reference value of `width` bits (1 to 64): sign in the leftmost bit, magnitude in the
// others.
std::int64_t sign_and_magnitude(std::uint64_t raw, std::uint32_t width);

// One numeric element as read: its integer, the width and scale it was read with, and its number
// (absent when missing).
struct NumberRead {
  std::uint64_t raw = 0;
  std::uint32_t width = 0;
  std::int64_t scale = 0;
  std::optional<double> number;
};

// Reads a numeric element (a known one or a local one) with its coding.
Result<NumberRead> read_number(const CodedElement& e, BitReader& reader);

// Reads `width` bits of characters (a character element or the characters of 205YYY) into
// `text` (their bytes, decoded as decode_ia5_text does) and counts them; gives whether the text
// is present and the value's running number.
struct TextRead {
  bool present = false;
  double counter = 0.0;
};
Result<TextRead> read_text(std::uint16_t width, BitReader& reader, ValueCodingState& state,
                           std::string& text);

}  // namespace mervane

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bitstream/bit_reader.hpp"
#include "data/coding_state.hpp"
#include "error/result.hpp"
#include "tables/table_set.hpp"

namespace mervane {

// Width, scale and reference of a numeric element under the operators in force. The width is
// kept wider than a table width so that an adjusted width past 65535 does not wrap.
struct NumericCoding {
  std::uint32_t width = 0;
  std::int64_t scale = 0;
  std::int64_t reference = 0;
};

inline bool is_character(const ElementDefinition& d) {
  return d.kind == ValueKind::Text;
}

NumericCoding numeric_coding(const ElementDefinition& d, const ValueCodingState& state);

inline std::uint16_t character_width(const ElementDefinition& d, const ValueCodingState& state) {
  return state.text_width ? *state.text_width : d.width;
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

// The definition adjusted for 225255 (difference statistics): reference -2^width, one bit more.
ElementDefinition difference_definition(const ElementDefinition& d);

// One numeric element as read: its integer, the width and scale it was read with, and its number
// (absent when missing).
struct NumberRead {
  std::uint64_t raw = 0;
  std::uint32_t width = 0;
  std::int64_t scale = 0;
  std::optional<double> number;
};

// Reads a numeric element under the operators in force.
Result<NumberRead> read_number(const ElementDefinition& d, BitReader& reader,
                               const ValueCodingState& state);

// Reads a character element into `text` (its bytes, decoded as decode_ia5_text does) and counts
// it; gives whether the text is present and the value's running number.
struct TextRead {
  bool present = false;
  double counter = 0.0;
};
Result<TextRead> read_text(const ElementDefinition& d, BitReader& reader, ValueCodingState& state,
                           std::string& text);

}  // namespace mervane

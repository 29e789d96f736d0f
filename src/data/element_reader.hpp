#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bitstream/bit_reader.hpp"
#include "data/sinks.hpp"
#include "error/result.hpp"
#include "tables/table_set.hpp"
#include "walk/coded_element.hpp"
#include "walk/coding_state.hpp"

namespace mervane {

// 10^scale by binary exponentiation; for a negative scale the reciprocal of 10^-scale.
double scale_divisor_by_powers(std::int64_t scale);

// 10^scale, as scale_divisor_by_powers gives it; the powers a table can give (10^0 to 10^22,
// each exact in a double, as every product of the exponentiation is) from a table.
inline double scale_divisor(std::int64_t scale) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (scale >= 0 && scale <= 22) return kPowers[scale];
  if (scale < 0 && scale >= -22) return 1.0 / kPowers[-scale];
  return scale_divisor_by_powers(scale);
}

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

// What a numeric element stands for once read with `scale`; `meanings` is its code table, when
// the sink keeps meanings. A local element that no table defines has a fixed name and no
// meanings.
inline Emitted numeric_emitted(const CodedElement& e, std::int64_t scale,
                               const CodeTable* meanings) {
  if (e.definition == nullptr) return Emitted{e.code, &kUnknownElementName};
  const ElementDefinition& d = *e.definition;
  return Emitted{d.code, &d.name, &d, record_scale(scale), meanings};
}

// One numeric element as read: its integer, the width and scale it was read with, and its number
// (absent when missing).
struct NumberRead {
  std::uint64_t raw = 0;
  std::uint32_t width = 0;
  std::int64_t scale = 0;
  std::optional<double> number;
};

// Reads a numeric element (a known one or a local one) with its coding; inline, as nearly every
// value is one.
inline Result<NumberRead> read_number(const CodedElement& e, BitReader& reader) {
  const NumericCoding& coding = e.coding;
  NumberRead read;
  MERVANE_ASSIGN(read.raw, reader.read_u64(coding.width));
  read.width = coding.width;
  read.scale = coding.scale;
  if (is_class31(e.code) || !is_all_ones(read.raw, coding.width)) {
    read.number = scaled_value(coding.reference, read.raw, scale_divisor(coding.scale));
  }
  return read;
}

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

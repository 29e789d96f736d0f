#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "walk/coding_state.hpp"
#include "write/write_value.hpp"

namespace mervane {

// What a value becomes in section 4: the integer of its bits (nullopt when missing), or the
// bytes of its text padded to the width. Both layouts code values here, so a value fits or fails
// the same way compressed or not.

// `x` rounded to a whole number as nearbyint() rounds it (ties to even in the default mode),
// without its library call: a large column rounds every one of its values.
inline double round_whole(double x) {
  constexpr double kTwo52 = 4503599627370496.0;
  // From 2^52 on every double is whole; NaN and infinities pass through.
  if (!(std::fabs(x) < kTwo52)) return x;
  // Adding 2^52 leaves no bits below the point, so the addition rounds as the mode says.
  const double shift = std::copysign(kTwo52, x);
  return (x + shift) - shift;
}

// The integer `number` is written as: (number * divisor) rounded, less `reference`, when that
// lies in [0, top], `top` itself only where `top_is_value`. False where it does not fit; the
// one rule every layout codes a number by.
inline bool code_number(double number, double divisor, std::int64_t reference, std::uint64_t top,
                        bool top_is_value, std::uint64_t& raw) {
  const double scaled = round_whole(number * divisor);
  // Past 2^64 no width holds it; checked before the conversion, which would be undefined.
  if (!(std::fabs(scaled) < 18446744073709551616.0)) return false;
  __extension__ using Int128 = __int128;
  Int128 r;
  if (std::fabs(scaled) < 9223372036854775808.0) {
    r = Int128{static_cast<std::int64_t>(scaled)} - reference;
  } else {
    r = (scaled < 0 ? -Int128(static_cast<std::uint64_t>(-scaled))
                    : Int128(static_cast<std::uint64_t>(scaled))) -
        reference;
  }
  if (r < 0 || r > Int128{top} || (r == Int128{top} && !top_is_value)) return false;
  raw = static_cast<std::uint64_t>(r);
  return true;
}

// Whether code_narrow_number() may take `reference`: a whole number under 2^51 less it stays
// within 64 bits.
inline bool narrow_reference(std::int64_t reference) {
  constexpr std::int64_t kBound = std::int64_t{1} << 62;
  return reference >= -kBound && reference <= kBound;
}

// code_number() for a narrow reference and a `limit` (the greatest integer allowed) below 2^63,
// in the few instructions of a column's pass. False also for a number scaled to 2^51 or past,
// or NaN, for code_number() to decide.
inline bool code_narrow_number(double number, double divisor, std::int64_t reference,
                               std::uint64_t limit, std::uint64_t& raw) {
  const double scaled = number * divisor;
  if (!(std::fabs(scaled) < 2251799813685248.0)) return false;
  // round_whole(), its range known.
  const double shift = std::copysign(4503599627370496.0, scaled);
  const double whole = (scaled + shift) - shift;
  // Below 0 is past every limit as an unsigned number.
  raw = static_cast<std::uint64_t>(static_cast<std::int64_t>(whole) - reference);
  return raw <= limit;
}

// The integer a number is written as under `coding`: (number * 10^scale) rounded, less the
// reference. Fails when it does not fit the width (all ones is kept for missing unless
// `all_ones_is_value`).
Result<std::uint64_t> raw_of_number(double number, const NumericCoding& coding,
                                    bool all_ones_is_value);

// The bits of a new reference value (203YYY) in `width` bits: a sign bit, then the magnitude.
Result<std::uint64_t> bits_of_reference(std::int64_t reference, std::uint32_t width);

// A value's integer, or nullopt for missing; fails for a text where a number belongs.
Result<std::optional<std::uint64_t>> raw_of_value(const WriteValue& v, const NumericCoding& coding,
                                                  bool all_ones_is_value);

// The `width / 8` bytes a text is written as: its bytes, then spaces; all 0xFF when missing.
// Fails for a number where a text belongs, or a text longer than the width.
Result<std::string> bytes_of_text(const WriteValue& v, std::uint32_t width);

// The error of a value of subset `subset` (from 1) meant for `descriptor`: what is wrong,
// preceded by where.
BufrError value_error(std::size_t subset, std::uint32_t descriptor, const std::string& what);
inline BufrError value_error(std::size_t subset, std::uint32_t descriptor, const BufrError& what) {
  return value_error(subset, descriptor, what.detail());
}

// "12.5", "-3", "inf": a number as an error text shows it.
std::string number_text(double number);

}  // namespace mervane

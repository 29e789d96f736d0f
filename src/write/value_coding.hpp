#pragma once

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

#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace mervane {

// One value to write, as a decode gives it out: a number (NaN when missing) or a text (its
// bytes; missing when `text_missing`), in the order the descriptors expand to. `descriptor`,
// when not 0, is the descriptor the value is meant for, checked against the one the descriptors
// expect there, so that data and factors that disagree fail where they part.
struct WriteValue {
  double number = std::numeric_limits<double>::quiet_NaN();
  std::string_view text;
  std::uint32_t descriptor = 0;
  bool is_text = false;
  bool text_missing = false;
  // A new reference value (203YYY) for `descriptor`, `number` its integer: a decode gives one
  // out where its section 4 defines it.
  bool new_reference = false;
};

using WriteSubset = std::span<const WriteValue>;

}  // namespace mervane

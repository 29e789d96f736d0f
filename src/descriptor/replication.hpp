#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "descriptor/descriptor.hpp"
#include "error/result.hpp"

namespace mervane {

// Whether a delayed factor repeats the data too (031011, 031012): section 4 holds the group's
// data once, for every repetition.
constexpr bool is_repetition_factor(std::uint32_t code) {
  return code == 31011 || code == 31012;
}

// The parts of the replication descriptor at codes[at], checked once for every walk and for
// expansion: a group of X descriptors follows it, after the factor descriptor when Y is 0.
struct Replication {
  std::uint8_t count = 0;    // Y; 0 for a delayed replication
  std::uint32_t factor = 0;  // the factor descriptor of a delayed replication
  std::span<const std::uint32_t> group;
  std::span<const std::uint32_t> body;  // the factor descriptor, if any, and the group
  std::size_t next = 0;                 // the index after the group

  bool delayed() const { return count == 0; }
};

inline Result<Replication> replication_at(std::span<const std::uint32_t> codes, std::size_t at) {
  const std::uint32_t code = codes[at];
  const std::size_t n = codes.size();
  const std::size_t x = descriptor_x(code);
  Replication r;
  r.count = descriptor_y(code);
  if (x == 0 || at + x >= n) return BufrError::unsupported_replication(code);
  if (!r.delayed()) {
    r.group = codes.subspan(at + 1, x);
    r.body = r.group;
    r.next = at + x + 1;
    return r;
  }
  if (at + x + 1 >= n) return BufrError::delayed_replication_incomplete(code);
  r.factor = codes[at + 1];
  r.group = codes.subspan(at + 2, x);
  r.body = codes.subspan(at + 1, x + 1);
  r.next = at + x + 2;
  return r;
}

}  // namespace mervane

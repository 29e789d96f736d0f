#include "write/repeated_bits.hpp"

namespace mervane {

void RepeatedBits::rewind(BitWriter& out, std::uint64_t start) {
  const std::uint64_t end = out.position();
  if (end == start) return;  // before the first repetition
  Copy* found = nullptr;
  for (Copy& c : copies_) {
    if (c.start == start) found = &c;
  }
  if (found == nullptr) {
    copies_.push_back({start, end - start, out.bits_from(start, end - start), false});
    found = &copies_.back();
  } else if (found->open && !same(out, *found)) {
    differ_ = true;
  }
  found->open = true;
  out.truncate(start);
}

Status RepeatedBits::check_copies(const BitWriter& out) {
  for (Copy& c : copies_) {
    if (c.open && out.position() >= c.start + c.length) {
      c.open = false;
      if (!same(out, c)) differ_ = true;
    }
  }
  if (differ_) {
    return BufrError::bad_value(
        "values of data given once and repeated (031011, 031012) differ between repetitions");
  }
  return Ok{};
}

}  // namespace mervane

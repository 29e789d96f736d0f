#pragma once

#include <cstdint>
#include <vector>

#include "bitstream/bit_writer.hpp"
#include "error/result.hpp"

namespace mervane {

// Data given once and repeated (031011, 031012): a decode gives its values once per
// repetition, and each repetition is written again over the same bits, so every repetition must
// come out as the first did, or the values of the others would be lost unseen.
class RepeatedBits {
 public:
  // The layout's rewind to `start`, where the repetition's bits begin.
  void rewind(BitWriter& out, std::uint64_t start);

  // Compares each repetition written in full since its rewind with the first; the layout calls
  // it at every step and once at the end.
  Status check(const BitWriter& out) {
    // Nearly always nothing is repeated: the check costs a test at every step.
    if (copies_.empty() && !differ_) return Ok{};
    return check_copies(out);
  }

  void clear() {
    copies_.clear();
    differ_ = false;
  }

 private:
  Status check_copies(const BitWriter& out);

  struct Copy {
    std::uint64_t start;
    std::uint64_t length;
    std::vector<std::uint8_t> bits;  // the first repetition's
    bool open;                       // a later repetition is being written
  };

  bool same(const BitWriter& out, const Copy& c) const {
    return out.bits_from(c.start, c.length) == c.bits;
  }

  std::vector<Copy> copies_;
  bool differ_ = false;
};

}  // namespace mervane

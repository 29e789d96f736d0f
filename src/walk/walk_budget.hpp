#pragma once

#include <cstdint>
#include <string>

#include "error/result.hpp"

namespace mervane {

// What one decode may cost. A hostile message can make a walk produce values without reading
// bits (markers, zero-width columns, a compressed column repeated for 65,535 subsets) or run
// without producing anything (fixed replications nested ten deep), so both the values made and
// the steps taken are bounded, relative to the bits of section 4 and far above what real
// messages need: the most any real message makes is 0.73 values per bit (a compressed
// scatterometer message; uncompressed ones stay under 0.16).
struct DecodeLimits {
  static constexpr std::uint64_t kValueFloor = std::uint64_t{1} << 18;
  static constexpr std::uint64_t kValuesPerBit = 8;
  static constexpr std::uint64_t kStepFloor = std::uint64_t{1} << 20;
  static constexpr std::uint64_t kStepsPerBit = 16;

  // The values a decode may make; 0 takes the default for the size of section 4.
  std::uint64_t max_values = 0;
  // Whether 031011 and 031012 repeat the data given once; else they read as 031001 and 031002.
  bool repeat_data = false;

  static constexpr std::uint64_t default_max_values(std::uint64_t section4_bits) {
    return kValueFloor + kValuesPerBit * section4_bits;
  }
};

// Charges a walk's steps (a descriptor visited or a repetition begun) and checks its output
// against the limits; each step adds at most a few values or columns, so checking at every
// step bounds the output too.
class WalkBudget {
 public:
  WalkBudget(std::uint64_t section4_bits, DecodeLimits limits, const char* walk)
      : max_values_(limits.max_values != 0 ? limits.max_values
                                           : DecodeLimits::default_max_values(section4_bits)),
        steps_left_(DecodeLimits::kStepFloor + DecodeLimits::kStepsPerBit * section4_bits +
                    max_values_),
        walk_(walk) {}

  Status step(std::uint64_t values_so_far) {
    if (steps_left_ == 0) return BufrError::parse(std::string(walk_) + " exceeded step limit");
    --steps_left_;
    if (values_so_far > max_values_) {
      return BufrError::parse(std::string(walk_) + " exceeded value limit");
    }
    return Ok{};
  }

 private:
  std::uint64_t max_values_;
  std::uint64_t steps_left_;
  const char* walk_;
};

}  // namespace mervane

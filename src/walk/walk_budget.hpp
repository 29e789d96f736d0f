#pragma once

#include <cstdint>
#include <string>

#include "error/result.hpp"

namespace mervane {

// What one decode may cost. A hostile message can make a walk produce values without reading
// bits (markers, zero-width columns, a compressed column repeated for 65,535 subsets) or run
// without producing anything (fixed replications nested ten deep), so both the values made and
// the steps taken are bounded, relative to the bytes of section 4. A value costs up to ~112
// bytes once it is a Python object (12 to 16 in arrays), so the default keeps any decode within
// about 1 KB of memory per input byte (100 through arrays) while leaving room over the densest
// real messages: compressed ones make up to 0.73 values per bit, uncompressed ones 0.18.
struct DecodeLimits {
  static constexpr std::uint64_t kValueFloor = 4096;
  // 7/8 of a value per bit of a compressed section 4, 1/2 per bit of an uncompressed one, whose
  // arrays carry a descriptor per value.
  static constexpr std::uint64_t kCompressedValuesPerByte = 7;
  static constexpr std::uint64_t kUncompressedValuesPerByte = 4;
  static constexpr std::uint64_t kStepFloor = std::uint64_t{1} << 20;
  static constexpr std::uint64_t kStepsPerBit = 16;

  // The values a decode may make; 0 takes the default for the size of section 4.
  std::uint64_t max_values = 0;
  // Whether 031011 and 031012 repeat the data given once; else they read as 031001 and 031002.
  bool repeat_data = false;
  // What each subset counts for besides its values, for a caller that builds an object per
  // subset. An uncompressed subset counts for one more (its start, and a walk of its own).
  std::uint64_t values_per_subset = 0;

  static constexpr std::uint64_t default_max_values(std::uint64_t section4_bits, bool compressed) {
    const std::uint64_t per_byte =
        compressed ? kCompressedValuesPerByte : kUncompressedValuesPerByte;
    return kValueFloor + per_byte * (section4_bits / 8);
  }
  std::uint64_t values_for(std::uint64_t section4_bits, bool compressed) const {
    return max_values != 0 ? max_values : default_max_values(section4_bits, compressed);
  }
};

// Charges a walk's steps (a descriptor visited or a repetition begun) and checks its output
// against the limits; each step adds at most a few values, and a compressed walk asks before
// each column, so no check lets the output run far past the limit.
class WalkBudget {
 public:
  WalkBudget(std::uint64_t section4_bits, DecodeLimits limits, bool compressed,
             std::uint64_t subsets, const char* walk)
      : max_values_(limits.values_for(section4_bits, compressed)),
        steps_left_(steps_for(section4_bits, max_values_)),
        subsets_cost_(subsets * (limits.values_per_subset + (compressed ? 0 : 1))),
        walk_(walk) {}

  // The checks run before every descriptor and value: inline, with the failures out of line.
  Status step(std::uint64_t values_so_far) {
    if (steps_left_ != 0 && values_so_far + subsets_cost_ <= max_values_) [[likely]] {
      --steps_left_;
      return Ok{};
    }
    return steps_left_ == 0 ? exceeded("step") : exceeded("value");
  }

  std::uint64_t max_values() const { return max_values_; }

  // Whether `more` values may follow the ones made so far.
  Status room(std::uint64_t values_so_far, std::uint64_t more) const {
    if (values_so_far + more + subsets_cost_ <= max_values_) [[likely]]
      return Ok{};
    return exceeded("value");
  }

 private:
  [[gnu::cold, gnu::noinline]] BufrError exceeded(const char* what) const {
    std::string text(walk_);
    text.append(" exceeded ").append(what).append(" limit");
    return BufrError::parse(std::move(text));
  }

  // Saturating, for a caller's limit near 2^64.
  static std::uint64_t steps_for(std::uint64_t section4_bits, std::uint64_t max_values) {
    const std::uint64_t base =
        DecodeLimits::kStepFloor + DecodeLimits::kStepsPerBit * section4_bits;
    return max_values > UINT64_MAX - base ? UINT64_MAX : base + max_values;
  }

  std::uint64_t max_values_;
  std::uint64_t steps_left_;
  std::uint64_t subsets_cost_;
  const char* walk_;
};

}  // namespace mervane

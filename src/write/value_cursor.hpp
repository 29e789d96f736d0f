#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "error/result.hpp"
#include "write/value_coding.hpp"
#include "write/write_value.hpp"

namespace mervane {

// The values of one subset, taken one by one as the walk meets their descriptors.
class ValueCursor {
 public:
  ValueCursor(WriteSubset values, std::size_t number) : values_(values), number_(number) {}

  // The next value, which must be meant for `expected` if it says what it is for.
  Result<const WriteValue*> next(std::uint32_t expected) {
    if (at_ >= values_.size()) {
      return value_error(
          number_, expected,
          "the values end (" + std::to_string(values_.size()) + ") before this descriptor");
    }
    const WriteValue& v = values_[at_];
    if (v.new_reference) {
      return value_error(number_, expected,
                         "value " + std::to_string(at_ + 1) + " is a new reference value for " +
                             code6(v.descriptor));
    }
    if (v.descriptor != 0 && v.descriptor != expected) {
      return value_error(
          number_, expected,
          "value " + std::to_string(at_ + 1) + " is given for " + code6(v.descriptor));
    }
    ++at_;
    return &v;
  }

  // The new reference value (203YYY) of `code`: values give one only where a decode gave it.
  Result<std::int64_t> reference(std::uint32_t code) {
    if (at_ < values_.size() && values_[at_].new_reference && values_[at_].descriptor == code) {
      return static_cast<std::int64_t>(values_[at_++].number);
    }
    return value_error(number_, code, "no new reference value (203YYY) is given for it");
  }

  // An operator's marker: a value stands for it only where it says so (a decode gives one per
  // marker; values keyed by element give none), and is then taken.
  void skip_marker(std::uint32_t code) {
    if (at_ < values_.size() && values_[at_].descriptor == code) ++at_;
  }

  // Every value must have been taken: more are data the descriptors do not describe.
  Status finish() const {
    if (at_ == values_.size()) return Ok{};
    return BufrError::bad_value("subset " + std::to_string(number_) + ": " +
                                std::to_string(values_.size() - at_) +
                                " values are left over after the last descriptor");
  }

  std::size_t number() const { return number_; }

 private:
  WriteSubset values_;
  std::size_t number_;  // from 1
  std::size_t at_ = 0;
};

// The walk's steps a write may take: replications of no data make steps without values.
inline std::uint64_t write_step_budget(std::uint64_t values) {
  return 64 * values + (1u << 20);
}

}  // namespace mervane

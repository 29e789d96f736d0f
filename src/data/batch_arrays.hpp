#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "data/decoded_value.hpp"
#include "data/pod_array.hpp"
#include "data/sinks.hpp"
#include "error/bufr_error.hpp"

namespace mervane {

// The arrays of many messages in one long form: one entry per value, subset after subset and
// message after message, each value labelled with its subset and the message's place in the
// batch. A compressed message's columns x subsets block is laid out subset by subset here, so
// that every message reads alike.
struct BatchArrays {
  // Per message: the entries [begin, end) it gave and its unread bits, or why it gave none.
  struct Outcome {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t unread_bits = 0;
    std::optional<BufrError> error;
  };

  PodArray<double> values;
  PodArray<std::uint32_t> codes;
  PodArray<std::uint32_t> descriptors;
  PodArray<std::uint32_t> subsets;
  PodArray<std::uint32_t> messages;
  std::vector<DecodedArrays::Text> texts;  // index into the long form
  TextStore text_store;
  std::vector<Outcome> outcomes;

  // Room for `value_count` values of `message_count` messages.
  void reserve(std::size_t value_count, std::size_t message_count);
  // The values of the next message, which holds place `message`.
  void append(const DecodedArrays& arrays, std::uint32_t message);
  // A next message that gave no values.
  void fail(BufrError error);
};

}  // namespace mervane

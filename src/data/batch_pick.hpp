#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "data/column_pick.hpp"
#include "data/decoded_value.hpp"
#include "data/pod_array.hpp"
#include "data/sinks.hpp"
#include "message/bufr_message.hpp"

namespace mervane {

// The wanted columns of many messages, message after message: each number column holds every
// subset of every message in order, each text column per subset an index into `texts` (or
// PickedColumns::kNoText). A message that fails to decode gives no subsets. The header fields
// of every message come along, one array per field, so that a caller builds its per-message
// columns without reading each header.
struct BatchPick {
  std::vector<PodArray<double>> numbers;             // per number column
  std::vector<PodArray<std::uint32_t>> text_places;  // per text column
  std::vector<TextStore::Ref> texts;
  TextStore text_store;

  // Per message.
  PodArray<std::uint32_t> subsets;
  PodArray<std::uint32_t> unread_bits;
  PodArray<std::uint32_t> failed;  // 1 where the decode failed
  PodArray<std::uint32_t> centre;
  PodArray<std::uint32_t> category;
  PodArray<std::uint32_t> year;
  PodArray<std::uint32_t> month;
  PodArray<std::uint32_t> day;
  PodArray<std::uint32_t> hour;
  PodArray<std::uint32_t> minute;
  PodArray<std::uint32_t> second;

  // Empty columns for `wanted`, with room for `messages` messages.
  BatchPick(std::span<const WantedColumn> wanted, std::size_t messages);
  // The next message's picked columns, from `arrays`.
  void append(const BufrMessage& header, const DecodedArrays& arrays, const PickedColumns& picked);
  // A next message that did not decode.
  void fail(const BufrMessage& header);

 private:
  void add_header(const BufrMessage& header, std::uint32_t subset_count, std::uint64_t unread,
                  bool failure);
};

}  // namespace mervane

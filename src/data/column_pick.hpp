#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "data/pod_array.hpp"
#include "data/sinks.hpp"

namespace mervane {

// A column chosen from every subset of a message: the `occurrence`-th value (1 = first) in the
// subset whose descriptor is one of `codes`.
struct WantedColumn {
  std::vector<std::uint32_t> codes;
  std::uint32_t occurrence = 1;
  bool text = false;
};

// The wanted columns of one message's arrays. Number columns are laid one after another,
// `subsets` values each (NaN where a subset lacks the value); a text column holds, per subset,
// the index into the arrays' `texts` of its text, or kNoText where it has none.
struct PickedColumns {
  static constexpr std::uint32_t kNoText = 0xFFFFFFFF;
  std::size_t subsets = 0;
  PodArray<double> numbers;
  std::vector<std::uint32_t> texts;  // text columns one after another, `subsets` each
};

PickedColumns pick_columns(const DecodedArrays& arrays, std::span<const WantedColumn> wanted);

}  // namespace mervane

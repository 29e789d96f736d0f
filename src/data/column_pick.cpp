#include "data/column_pick.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace mervane {
namespace {

constexpr std::uint64_t kAbsent = std::numeric_limits<std::uint64_t>::max();

// (code, column) pairs sorted by code, and a filter of their low bits: a message has many
// values and a pick a few codes, so most values are passed over at one test and the rest cost a
// short binary search.
struct CodeIndex {
  static constexpr std::uint32_t kFilterBits = 4096;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  std::array<std::uint64_t, kFilterBits / 64> filter{};

  bool maybe(std::uint32_t code) const {
    const std::uint32_t bit = code % kFilterBits;
    return ((filter[bit / 64] >> (bit % 64)) & 1U) != 0;
  }
};

CodeIndex index_codes(std::span<const WantedColumn> wanted) {
  CodeIndex index;
  for (std::size_t c = 0; c < wanted.size(); ++c) {
    for (const std::uint32_t code : wanted[c].codes) {
      index.pairs.emplace_back(code, static_cast<std::uint32_t>(c));
      const std::uint32_t bit = code % CodeIndex::kFilterBits;
      index.filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
  }
  std::sort(index.pairs.begin(), index.pairs.end());
  return index;
}

// Calls found(column) for each wanted column that `code` belongs to.
template <class F>
void for_each_column(const CodeIndex& index, std::uint32_t code, F&& found) {
  if (!index.maybe(code)) return;
  auto at = std::lower_bound(index.pairs.begin(), index.pairs.end(),
                             std::pair<std::uint32_t, std::uint32_t>{code, 0});
  for (; at != index.pairs.end() && at->first == code; ++at)
    found(at->second);
}

// For each wanted column and subset, the index of its value in `arrays.values`, or kAbsent.
std::vector<std::uint64_t> value_places(const DecodedArrays& arrays,
                                        std::span<const WantedColumn> wanted,
                                        const CodeIndex& index) {
  const std::size_t n = arrays.subsets;
  std::vector<std::uint64_t> places(wanted.size() * n, kAbsent);
  std::vector<std::uint32_t> seen(wanted.size());
  if (arrays.column_major) {
    // One structure for every subset: the column is found once, in the descriptors.
    for (std::size_t d = 0; d < arrays.descriptors.size(); ++d) {
      for_each_column(index, arrays.descriptors[d], [&](std::uint32_t c) {
        if (++seen[c] != wanted[c].occurrence) return;
        for (std::size_t k = 0; k < n; ++k)
          places[c * n + k] = d * n + k;
      });
    }
    return places;
  }
  const std::size_t total = arrays.values.size();
  for (std::size_t k = 0; k < n && k < arrays.subset_starts.size(); ++k) {
    std::fill(seen.begin(), seen.end(), 0);
    const std::size_t stop =
        k + 1 < arrays.subset_starts.size() ? arrays.subset_starts[k + 1] : total;
    for (std::size_t i = arrays.subset_starts[k]; i < stop; ++i) {
      for_each_column(index, arrays.descriptors[i], [&](std::uint32_t c) {
        if (++seen[c] == wanted[c].occurrence) places[c * n + k] = i;
      });
    }
  }
  return places;
}

}  // namespace

PickedColumns pick_columns(const DecodedArrays& arrays, std::span<const WantedColumn> wanted) {
  PickedColumns out;
  const std::size_t n = arrays.subsets;
  out.subsets = n;
  const std::vector<std::uint64_t> places = value_places(arrays, wanted, index_codes(wanted));
  // The texts are in value order: a text is found by its value's index.
  std::vector<std::uint64_t> text_values;
  text_values.reserve(arrays.texts.size());
  for (const DecodedArrays::Text& t : arrays.texts)
    text_values.push_back(t.index);
  const bool sorted = std::is_sorted(text_values.begin(), text_values.end());
  for (std::size_t c = 0; c < wanted.size(); ++c) {
    const std::uint64_t* at = places.data() + c * n;
    if (!wanted[c].text) {
      double* numbers = out.numbers.extend(n);
      for (std::size_t k = 0; k < n; ++k) {
        numbers[k] =
            at[k] == kAbsent ? std::numeric_limits<double>::quiet_NaN() : arrays.values[at[k]];
      }
      continue;
    }
    for (std::size_t k = 0; k < n; ++k) {
      std::uint32_t found = PickedColumns::kNoText;
      if (at[k] != kAbsent) {
        auto hit = sorted ? std::lower_bound(text_values.begin(), text_values.end(), at[k])
                          : std::find(text_values.begin(), text_values.end(), at[k]);
        if (hit != text_values.end() && *hit == at[k]) {
          found = static_cast<std::uint32_t>(hit - text_values.begin());
        }
      }
      out.texts.push_back(found);
    }
  }
  return out;
}

}  // namespace mervane

/*
 * Appends messages to BatchArrays' long form. append extends the five per-value arrays by the
 * message's value count and fills them. It copies each text into the batch's own store at its
 * long-form index and records an Outcome with the message's range. fail records an empty range at
 * the current end. outcomes therefore hold one entry per message, in call order, and their ranges
 * follow one another without gaps.
 */
#include "data/batch_arrays.hpp"

#include <algorithm>
#include <utility>

namespace mervane {

namespace {

// The side of the tiles a columns x subsets block is transposed by: the reads and the writes of
// a tile then stay in cache, whichever way the block is long.
constexpr std::size_t kTile = 32;

}  // namespace

// messages takes value_count as well, since each value is labelled with its message; only outcomes
// is per message.
void BatchArrays::reserve(std::size_t value_count, std::size_t message_count) {
  values.reserve(value_count);
  codes.reserve(value_count);
  descriptors.reserve(value_count);
  subsets.reserve(value_count);
  messages.reserve(value_count);
  outcomes.reserve(message_count);
}

void BatchArrays::append(const DecodedArrays& arrays, std::uint32_t message) {
  const std::size_t count = arrays.values.size();
  const std::size_t n = arrays.subsets;
  // Where this message's entries start: outcomes and text indices are offset by it.
  const std::uint64_t base = values.size();
  double* value = values.extend(count);
  std::uint32_t* code = codes.extend(count);
  std::uint32_t* descriptor = descriptors.extend(count);
  std::uint32_t* subset = subsets.extend(count);
  std::fill_n(messages.extend(count), count, message);
  if (arrays.column_major) {
    // Value c * n + k of the block is subset k's value c.
    const std::size_t columns = arrays.columns;
    // A compressed message's descriptors are per column and alike for every subset, so each subset
    // gets a copy, labelled k.
    for (std::size_t k = 0; k < n; ++k) {
      std::copy_n(arrays.descriptors.data(), columns, descriptor + k * columns);
      std::fill_n(subset + k * columns, columns, static_cast<std::uint32_t>(k));
    }
    // Tiled transposition. With 3 columns and 2 subsets, subset 1's value of column 1 moves from 1
    // * 2 + 1 = 3 to 1 * 3 + 1 = 4.
    for (std::size_t c0 = 0; c0 < columns; c0 += kTile) {
      const std::size_t c1 = std::min(columns, c0 + kTile);
      for (std::size_t k0 = 0; k0 < n; k0 += kTile) {
        const std::size_t k1 = std::min(n, k0 + kTile);
        for (std::size_t c = c0; c < c1; ++c) {
          for (std::size_t k = k0; k < k1; ++k) {
            value[k * columns + c] = arrays.values[c * n + k];
            code[k * columns + c] = arrays.codes[c * n + k];
          }
        }
      }
    }
    for (const DecodedArrays::Text& t : arrays.texts) {
      // With no subsets there is no value for a text to stand at, and t.index % n would divide by
      // zero.
      if (n == 0) break;
      // A block index c * n + k becomes k * columns + c: index 3 with n = 2 and 3 columns gives k
      // = 1, c = 1, so 4.
      const std::uint64_t at = (t.index % n) * columns + t.index / n;
      texts.push_back({base + at, text_store.add(arrays.text_store.get(t.ref))});
    }
  } else {
    std::copy_n(arrays.values.data(), count, value);
    std::copy_n(arrays.codes.data(), count, code);
    std::copy_n(arrays.descriptors.data(), count, descriptor);
    const auto& starts = arrays.subset_starts;
    // Values before the first subset start, or all of them when there are no starts, are labelled
    // subset 0.
    std::fill_n(subset, starts.size() == 0 ? count : starts[0], std::uint32_t{0});
    for (std::size_t k = 0; k < starts.size(); ++k) {
      const std::size_t stop = k + 1 < starts.size() ? starts[k + 1] : count;
      std::fill(subset + starts[k], subset + stop, static_cast<std::uint32_t>(k));
    }
    for (const DecodedArrays::Text& t : arrays.texts) {
      texts.push_back({base + t.index, text_store.add(arrays.text_store.get(t.ref))});
    }
  }
  // begin and end span exactly the count entries appended above.
  outcomes.push_back({base, base + count, arrays.unread_bits, std::nullopt});
}

void BatchArrays::fail(BufrError error) {
  const std::uint64_t at = values.size();
  outcomes.push_back({at, at, 0, std::move(error)});
}

}  // namespace mervane

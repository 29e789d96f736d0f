#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "api/api.hpp"

// What the fuzz targets share: the tables they decode with, descriptors from input bytes, and
// the checks a successful decode must pass.
namespace mervane::fuzz {

// The table directory named by MERVANE_FUZZ_TABLES, else the embedded WMO tables the build
// converted; loaded once, as a long-lived reader of many messages would.
inline const TableSet& fuzz_tables() {
  static const TableSet tables = [] {
    const char* dir = std::getenv("MERVANE_FUZZ_TABLES");
    if (dir == nullptr || *dir == '\0') dir = MERVANE_FUZZ_DEFAULT_TABLES;
    auto loaded = api::load_table_dir(dir);
    if (!loaded) {
      std::fprintf(stderr, "cannot load the fuzz tables from %s: %s\n", dir,
                   loaded.error().display().c_str());
      std::abort();
    }
    return std::move(loaded).value();
  }();
  return tables;
}

// The limits of a fuzz decode: the library's default, or at most MERVANE_FUZZ_MAX_VALUES values
// (a campaign's lower cap keeps every execution fast; real messages make up to 0.73 values a
// bit, hostile ones up to the default, 4096 values and 7/8 of a value a bit).
inline DecodeLimits fuzz_limits(std::uint64_t section4_bits, bool compressed) {
  static const std::uint64_t cap = [] {
    const char* text = std::getenv("MERVANE_FUZZ_MAX_VALUES");
    return text == nullptr ? std::uint64_t{0} : std::strtoull(text, nullptr, 10);
  }();
  const std::uint64_t fallback = DecodeLimits::default_max_values(section4_bits, compressed);
  return DecodeLimits{cap != 0 && cap < fallback ? cap : 0};
}

// Two octets packed as section 3 packs a descriptor: F in 2 bits, X in 6, Y in 8.
inline std::uint32_t unpack_descriptor(const std::uint8_t* p) {
  const unsigned d = (unsigned{p[0]} << 8) | p[1];
  return (d >> 14) * 100000 + ((d >> 8) & 0x3F) * 1000 + (d & 0xFF);
}

// A failed check is a finding: abort so that libFuzzer keeps the input.
inline void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// Subset boundaries in order and inside the values; compressed subsets all of one length,
// kept column after column. The first values' reprs are made too, for the number and text
// formatting they exercise.
inline void check_decoded(const DecodedSubsets& decoded, std::uint16_t subsets, bool compressed) {
  require(decoded.subsets == subsets, "one subset per declared subset");
  require(decoded.column_major == compressed, "compressed values column after column");
  if (compressed) {
    require(decoded.values.size() == decoded.columns * subsets, "compressed subsets of one length");
  } else {
    require(decoded.subset_starts.size() == subsets, "one start per subset");
    std::size_t previous = 0;
    for (std::size_t start : decoded.subset_starts) {
      require(start >= previous && start <= decoded.values.size(), "subset starts in order");
      previous = start;
    }
  }
  const std::size_t shown = std::min<std::size_t>(decoded.values.size(), 256);
  for (std::size_t i = 0; i < shown; ++i) {
    require(api::repr(decoded.values[i], decoded.texts).starts_with("DecodedValue("),
            "a value repr");
  }
}

// The arrays of the same message: parallel columns of one length, in the records' shape, and
// texts that lie inside their store.
inline void check_arrays(const DecodedArrays& arrays, const DecodedSubsets& records) {
  const std::size_t n = arrays.values.size();
  require(n == records.values.size(), "as many array entries as records");
  require(arrays.codes.size() == n, "parallel arrays");
  // Compressed, a descriptor per column; else one per value.
  require(arrays.descriptors.size() == (arrays.column_major ? arrays.columns : n), "descriptors");
  require(arrays.column_major == records.column_major && arrays.columns == records.columns,
          "the records' shape");
  if (!arrays.column_major) {
    require(arrays.subset_starts.size() == records.subset_starts.size(), "subset starts");
    for (std::size_t k = 0; k < records.subset_starts.size(); ++k) {
      require(arrays.subset_starts.data()[k] == records.subset_starts[k], "the records' starts");
    }
  }
  for (const DecodedArrays::Text& text : arrays.texts) {
    require(text.index < n, "a text of an entry");
    require(std::size_t{text.ref.offset} + text.ref.length <= arrays.text_store.size(),
            "a text inside its store");
  }
}

}  // namespace mervane::fuzz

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
// bit, hostile ones up to the default floor of 2^18 whatever their size).
inline DecodeLimits fuzz_limits(std::uint64_t section4_bits) {
  static const std::uint64_t cap = [] {
    const char* text = std::getenv("MERVANE_FUZZ_MAX_VALUES");
    return text == nullptr ? std::uint64_t{0} : std::strtoull(text, nullptr, 10);
  }();
  const std::uint64_t fallback = DecodeLimits::default_max_values(section4_bits);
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

// Subset boundaries in order and inside the values; compressed subsets all of one length.
// The first values' reprs are made too, for the number and text formatting they exercise.
inline void check_decoded(const DecodedSubsets& decoded, std::uint16_t subsets, bool compressed) {
  require(decoded.subset_starts.size() == subsets, "one start per subset");
  std::size_t previous = 0;
  for (std::size_t start : decoded.subset_starts) {
    require(start >= previous && start <= decoded.values.size(), "subset starts in order");
    previous = start;
  }
  if (compressed && subsets != 0) {
    require(decoded.values.size() % subsets == 0, "compressed subsets of one length");
    const std::size_t width = decoded.values.size() / subsets;
    for (std::size_t k = 0; k < subsets; ++k) {
      require(decoded.subset_starts[k] == k * width, "compressed subset starts");
    }
  }
  const std::size_t shown = std::min<std::size_t>(decoded.values.size(), 256);
  for (std::size_t i = 0; i < shown; ++i) {
    require(api::repr(decoded.values[i]).starts_with("DecodedValue("), "a value repr");
  }
}

}  // namespace mervane::fuzz

#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "error/result.hpp"
#include "tables/table_set.hpp"

namespace mervane {

// Far beyond any real descriptor list, yet small enough that a hostile one (fixed replications
// nested six deep) ends in a fraction of a second.
inline constexpr std::uint64_t kMaxExpansionSteps = std::uint64_t{1} << 20;

// Expands `codes` through Table D: the descriptors the values of a message stand for, with the
// associated fields 204YYY adds and without the operators that only change the coding of later
// elements. A delayed replication's factor and group stand once.
Result<std::vector<std::uint32_t>> expand(const TableSet& tables,
                                          std::span<const std::uint32_t> codes);

}  // namespace mervane

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "data/decoded_value.hpp"
#include "tables/table_set.hpp"

namespace mervane {

// The "columns" object of `mervane dump --json-columns`: a member per element occurrence,
// labelled by the element's key ("#k" after the k-th occurrence in a subset), in the order the
// labels are first met, with the descriptor, name and unit of the first element of `expanded`
// (the message's descriptors expanded) under that label, and "value" where the rows
// [first, first + count) all hold one value, else "values" (null where a subset lacks it).
// Nothing where a label would hold texts and numbers, or the rows are not all there.
std::optional<std::string> columns_json(const DecodedSubsets& decoded, const TableSet& tables,
                                        std::span<const std::uint32_t> expanded, std::size_t first,
                                        std::size_t count);

}  // namespace mervane

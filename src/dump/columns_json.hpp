#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "data/decoded_value.hpp"
#include "tables/table_set.hpp"

namespace mervane {

// The "columns" object of `mervane dump --json-columns` for a message whose subsets share one
// structure: a member per element occurrence, labelled by the element's key ("#2" after a
// later occurrence's), with the descriptor, name and unit of the first element of `expanded`
// (the message's descriptors expanded) under that label, and "value" where the rows
// [first, first + count) all hold one value, else "values". Nothing for a message whose subsets
// differ in structure.
std::optional<std::string> columns_json(const DecodedSubsets& decoded, const TableSet& tables,
                                        std::span<const std::uint32_t> expanded, std::size_t first,
                                        std::size_t count);

}  // namespace mervane

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "data/decoded_value.hpp"
#include "data/walk_budget.hpp"
#include "error/result.hpp"
#include "message/bufr_message.hpp"
#include "tables/table_set.hpp"

namespace mervane {

// Decodes the section 4 data octets of `message`, compressed or not, into its values, subset
// after subset.
Result<DecodedSubsets> decode_subsets(const BufrMessage& message, const TableSet& tables,
                                      std::span<const std::uint8_t> data, DecodeLimits limits = {});

// The same values as one flat list.
Result<std::vector<DecodedValue>> decode_uncompressed_values(const BufrMessage& message,
                                                             const TableSet& tables,
                                                             std::span<const std::uint8_t> data,
                                                             DecodeLimits limits = {});

}  // namespace mervane

#pragma once

#include <cstdint>
#include <span>

#include "data/decoded_value.hpp"
#include "data/sinks.hpp"
#include "error/result.hpp"
#include "message/bufr_message.hpp"
#include "tables/table_set.hpp"
#include "walk/walk_budget.hpp"

namespace mervane {

// Decodes the section 4 data octets of `message`, compressed or not, into its values, subset
// after subset. The values refer to `tables` for their names and meanings.
Result<DecodedSubsets> decode_uncompressed_values(const BufrMessage& message,
                                                  const TableSet& tables,
                                                  std::span<const std::uint8_t> data,
                                                  DecodeLimits limits = {});

// The same values as parallel arrays, filling the storage of `recycled` where given.
Result<DecodedArrays> decode_arrays(const BufrMessage& message, const TableSet& tables,
                                    std::span<const std::uint8_t> data, DecodeLimits limits = {},
                                    DecodedArrays recycled = {});

}  // namespace mervane

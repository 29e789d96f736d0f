#pragma once

#include <vector>

#include "bitstream/bit_reader.hpp"
#include "data/decoded_value.hpp"
#include "data/walk_budget.hpp"
#include "error/result.hpp"
#include "message/bufr_message.hpp"
#include "tables/table_set.hpp"

namespace mervane {

// Decodes an uncompressed message subset by subset, each from a fresh coding state.
Result<DecodedSubsets> decode_uncompressed_subsets(const BufrMessage& message,
                                                   const TableSet& tables, BitReader& reader,
                                                   DecodeLimits limits);

}  // namespace mervane

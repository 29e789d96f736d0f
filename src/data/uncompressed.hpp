#pragma once

#include "bitstream/bit_reader.hpp"
#include "data/sinks.hpp"
#include "error/result.hpp"
#include "message/bufr_message.hpp"
#include "tables/table_set.hpp"
#include "walk/walk_budget.hpp"

namespace mervane {

// Decodes an uncompressed message subset by subset, each from a fresh coding state.
template <Sink S>
Status decode_uncompressed_subsets(const BufrMessage& message, const TableSet& tables,
                                   BitReader& reader, DecodeLimits limits, S& sink);

}  // namespace mervane

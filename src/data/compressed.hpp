#pragma once

#include "bitstream/bit_reader.hpp"
#include "data/sinks.hpp"
#include "error/result.hpp"
#include "message/bufr_message.hpp"
#include "tables/table_set.hpp"
#include "walk/walk_budget.hpp"

namespace mervane {

// Decodes a compressed message column by column, every column holding one value per subset.
template <Sink S>
Status decode_compressed_columns(const BufrMessage& message, const TableSet& tables,
                                 BitReader& reader, DecodeLimits limits, S& sink);

}  // namespace mervane

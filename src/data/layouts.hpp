#pragma once

#include <cstdint>
#include <span>

#include "data/sinks.hpp"
#include "error/result.hpp"
#include "message/bufr_message.hpp"
#include "tables/table_set.hpp"
#include "walk/walk_budget.hpp"

namespace mervane {

// Reads the section 4 data octets of `message` into `sink` through the layout the message
// uses, compressed or not. Instantiated for every sink in layouts.cpp.
template <Sink S>
Status read_values(const BufrMessage& message, const TableSet& tables,
                   std::span<const std::uint8_t> data, DecodeLimits limits, S& sink);

}  // namespace mervane

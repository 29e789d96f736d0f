#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "error/result.hpp"
#include "message/bufr_message.hpp"
#include "message/framing.hpp"

namespace mervane {

// An edition 4 message: section 1 from `header`'s fields, section 2 (when `section2` holds any
// bytes: its octets after the first four) as given, section 3 with `header`'s subsets, flags and
// descriptors, section 4 around `data`. With `even_sections`, sections 3 and 4 are padded to an
// even length, as editions before 4 required and many writers of edition 4 still do.
Result<std::vector<std::uint8_t>> assemble_message(const BufrMessage& header, Bytes section2,
                                                   std::span<const std::uint8_t> data,
                                                   bool even_sections);

}  // namespace mervane

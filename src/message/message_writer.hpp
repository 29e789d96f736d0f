#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "error/result.hpp"
#include "message/bufr_message.hpp"
#include "message/framing.hpp"

namespace mervane {

// What a message carries besides its fields and data, as given: section 1's octets after the
// 22nd (a centre's own), section 2's after its first four (none: no section 2), and whether
// sections 3 and 4 are padded to an even length, as editions before 4 required and many
// writers of edition 4 still do.
struct MessageParts {
  Bytes section1_tail;
  Bytes section2;
  bool even_sections = true;
};

// An edition 4 message: section 1 from `header`'s fields, section 3 with its subsets, flags and
// descriptors, section 4 around `data`.
Result<std::vector<std::uint8_t>> assemble_message(const BufrMessage& header,
                                                   const MessageParts& parts,
                                                   std::span<const std::uint8_t> data);

}  // namespace mervane

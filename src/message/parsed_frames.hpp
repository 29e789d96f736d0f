#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "error/bufr_error.hpp"
#include "message/bufr_message.hpp"
#include "message/framing.hpp"

namespace mervane {

// A frame of scan_messages with its sections 0 to 3 parsed: the header of a message, or what
// is wrong with the frame or with the message inside it.
struct ParsedFrame {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::optional<BufrMessage> header;
  std::optional<BufrError> damage;
};

struct ParsedFrames {
  std::vector<ParsedFrame> frames;
  // As Scan's: the bytes of `data` these frames and the bytes between them took.
  std::uint64_t consumed = 0;
};

// The frames of `data` as scan_messages finds them, each message parsed (any edition). A frame
// that does not parse but holds another "BUFR" may be a stray marker whose length happens to
// reach a later message's "7777": it is reported, and the scan starts again just after its
// marker, so that the messages it swallowed are found. At most `max_frames` frames a call.
ParsedFrames parse_frames(Bytes data, bool at_end, std::size_t max_frames);

}  // namespace mervane

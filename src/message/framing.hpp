#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "error/result.hpp"

namespace mervane {

using Bytes = std::span<const std::uint8_t>;

// The 24-bit big-endian section length at `offset`; SectionTruncated(offset, section) if it
// does not fit.
Result<std::uint64_t> read_section_length(Bytes message, std::uint64_t offset,
                                          std::uint8_t section);

// The 16-bit big-endian value at `offset`; SectionTruncated(offset, 0) if it does not fit.
Result<std::uint16_t> read_u16(Bytes message, std::uint64_t offset);

// Views of the messages found in `data`, in order; bytes outside messages are skipped.
Result<std::vector<Bytes>> split_messages(Bytes data);

// One message found by scan_messages: where it starts and how long it says it is, or what is
// wrong with its frame.
struct FoundMessage {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::optional<BufrError> damage;
};

struct Scan {
  std::vector<FoundMessage> messages;
  // How many bytes of `data` the messages and the bytes between them took: a caller reading a
  // stream keeps the rest and scans again with more.
  std::uint64_t consumed = 0;
};

// Finds the messages in `data` as split_messages does, but a damaged frame (a length that runs
// past the end or below a section 0, no "7777" where the length says the message ends) is
// reported and scanning goes on just after its marker, so that no good message after it is
// lost. So is a message cut short whose length happens to end at a later message's "7777"
// (another message starts inside it and ends where it ends): it is reported up to the next
// marker inside it, and scanning goes on just after its own. Unless `at_end`, a message running
// past the end of `data` is left for the next scan.
// At most `max_frames` frames are reported at a call; `consumed` then ends after the last.
Scan scan_messages(Bytes data, bool at_end, std::size_t max_frames = SIZE_MAX);

}  // namespace mervane

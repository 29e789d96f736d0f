// Framing: finding messages in a byte stream (scan, as a stream reader and at the end of a
// file; frames, parsed, a few at a time as the package's reader takes them), splitting them
// (parse_all) and parsing one (parse_one).
#include "common.hpp"

using namespace mervane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes input(data, size);
  for (const bool at_end : {false, true}) {
    const Scan scan = api::scan(input, at_end);
    fuzz::require(scan.consumed <= size, "scan consumes no more than it is given");
    std::uint64_t previous_end = 0;
    for (const FoundMessage& m : scan.messages) {
      fuzz::require(m.offset <= size && m.length <= size - m.offset, "a frame inside the data");
      fuzz::require(m.length >= 4 && std::equal(data + m.offset, data + m.offset + 4, "BUFR"),
                    "a frame starts with its marker");
      fuzz::require(m.offset < scan.consumed, "a frame inside what was consumed");
      if (!m.damage) {
        fuzz::require(m.offset >= previous_end, "good frames do not overlap");
        previous_end = m.offset + m.length;
        // A good frame parses or fails cleanly; either way no more is read than it holds.
        auto parsed = api::parse_one(input.subspan(m.offset, m.length));
        if (parsed) fuzz::require(parsed.value().total_length == m.length, "frame length");
      }
    }
  }
  for (const std::size_t cap : {std::size_t{1}, std::size_t{3}, SIZE_MAX}) {
    // The reader's loop: frames until a call reports fewer than asked, from where it stopped.
    std::uint64_t base = 0;
    for (;;) {
      const ParsedFrames found = api::frames(input.subspan(base), true, cap);
      fuzz::require(found.consumed <= size - base, "frames consume no more than given");
      fuzz::require(found.frames.size() <= cap, "at most the frames asked for");
      for (const ParsedFrame& f : found.frames) {
        fuzz::require(f.offset < found.consumed && f.length <= size - base - f.offset,
                      "a parsed frame inside what was consumed");
        fuzz::require(f.header.has_value() != f.damage.has_value(), "a header or damage");
        if (f.header) fuzz::require(f.header->total_length == f.length, "parsed frame length");
      }
      if (found.frames.size() < cap) break;
      fuzz::require(found.consumed > 0, "a full batch moves on");
      base += found.consumed;
    }
  }
  auto all = api::parse_all(input);
  if (all) {
    for (const BufrMessage& m : all.value()) {
      fuzz::require(m.total_length <= size, "a message inside the data");
      fuzz::require(api::repr(m).starts_with("BufrMessage("), "a message repr");
    }
  }
  auto one = api::parse_one(input);
  if (one) {
    const BufrMessage& m = one.value();
    fuzz::require(m.total_length == size, "one message is the whole input");
    fuzz::require(m.section4_data_offset + m.section4_data_length <= size, "section 4 inside");
  }
  return 0;
}

#include "message/parsed_frames.hpp"

#include <algorithm>
#include <array>

namespace mervane {
namespace {

bool holds_later_marker(Bytes frame) {
  constexpr std::array<std::uint8_t, 4> kMarker{'B', 'U', 'F', 'R'};
  if (frame.size() < 8) return false;
  return std::search(frame.begin() + 4, frame.end(), kMarker.begin(), kMarker.end()) != frame.end();
}

}  // namespace

ParsedFrames parse_frames(Bytes data, bool at_end, std::size_t max_frames) {
  ParsedFrames out;
  std::uint64_t base = 0;
  while (out.frames.size() < max_frames) {
    const Scan scan = scan_messages(data.subspan(base), at_end, max_frames - out.frames.size());
    std::optional<std::uint64_t> again;
    for (const FoundMessage& found : scan.messages) {
      ParsedFrame& frame = out.frames.emplace_back();
      frame.offset = base + found.offset;
      frame.length = found.length;
      if (found.damage) {
        frame.damage = found.damage;
        continue;
      }
      const Bytes bytes = data.subspan(frame.offset, found.length);
      auto parsed = parse_message_any_edition(bytes);
      if (parsed) {
        frame.header = std::move(parsed).value();
        continue;
      }
      frame.damage = std::move(parsed).error();
      if (holds_later_marker(bytes)) {
        again = frame.offset + 4;
        break;
      }
    }
    if (!again) {
      out.consumed = base + scan.consumed;
      return out;
    }
    base = *again;
    out.consumed = base;
  }
  return out;
}

}  // namespace mervane

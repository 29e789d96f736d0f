#include "message/framing.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace mervane {

Result<std::uint64_t> read_section_length(Bytes message, std::uint64_t offset,
                                          std::uint8_t section) {
  if (offset > message.size() || message.size() - offset < 3) {
    return BufrError::section_truncated(offset, section);
  }
  const std::uint8_t* p = message.data() + offset;
  return (std::uint64_t{p[0]} << 16) | (std::uint64_t{p[1]} << 8) | std::uint64_t{p[2]};
}

Result<std::uint16_t> read_u16(Bytes message, std::uint64_t offset) {
  if (offset > message.size() || message.size() - offset < 2) {
    return BufrError::section_truncated(offset, 0);
  }
  const std::uint8_t* p = message.data() + offset;
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

namespace {

constexpr std::array<std::uint8_t, 4> kMarker{'B', 'U', 'F', 'R'};

std::uint64_t marker_at_or_after(Bytes data, std::uint64_t from) {
  const auto found = std::search(data.begin() + static_cast<std::ptrdiff_t>(from), data.end(),
                                 kMarker.begin(), kMarker.end());
  return static_cast<std::uint64_t>(found - data.begin());
}

std::uint64_t u24_at(Bytes data, std::uint64_t offset) {
  return (std::uint64_t{data[offset]} << 16) | (std::uint64_t{data[offset + 1]} << 8) |
         std::uint64_t{data[offset + 2]};
}

// Whether a message starts inside the frame of `length` bytes at `e` and ends exactly where the
// frame ends: the frame is then a message cut short whose length, counted on from the cut,
// happens to reach the terminator of a later message.
bool holds_nested_message(Bytes data, std::uint64_t e, std::uint64_t length) {
  const std::uint64_t end = e + length;
  const Bytes frame = data.first(end);
  for (std::uint64_t q = marker_at_or_after(frame, e + 4); q + 8 <= end;
       q = marker_at_or_after(frame, q + 1)) {
    if (q + u24_at(data, q + 4) == end) return true;
  }
  return false;
}

}  // namespace

Result<std::vector<Bytes>> split_messages(Bytes data) {
  std::vector<Bytes> messages;
  const std::uint64_t n = data.size();
  std::uint64_t p = 0;
  while (n - p >= 4) {
    const std::uint64_t e = marker_at_or_after(data, p);
    if (e == n) break;
    if (e + 8 > n) return BufrError::too_short();
    const std::uint64_t length = u24_at(data, e + 4);
    if (e + length > n) return BufrError::section_truncated(e, 0);
    // No message is shorter than its own section 0; a smaller length would also stall the scan.
    if (length < 8) return BufrError::too_short();
    messages.push_back(data.subspan(e, length));
    p = e + length;
  }
  return messages;
}

Scan scan_messages(Bytes data, bool at_end, std::size_t max_frames) {
  Scan scan;
  const std::uint64_t n = data.size();
  std::uint64_t p = 0;
  for (;;) {
    if (scan.messages.size() >= max_frames) {
      scan.consumed = p;
      return scan;
    }
    const std::uint64_t e = marker_at_or_after(data, p);
    if (e == n) {
      // A marker may be arriving: keep the last three bytes of a stream for the next scan.
      scan.consumed = at_end ? n : std::max(p, n - std::min<std::uint64_t>(n, 3));
      return scan;
    }
    if (n - e < 8) {
      if (!at_end) {
        scan.consumed = e;
        return scan;
      }
      scan.messages.push_back({e, n - e, BufrError::too_short()});
      scan.consumed = n;
      return scan;
    }
    const std::uint64_t length = u24_at(data, e + 4);
    if (length < 8) {
      scan.messages.push_back({e, 8, BufrError::too_short()});
      p = e + 4;
      continue;
    }
    if (length > n - e) {
      if (!at_end) {
        scan.consumed = e;
        return scan;
      }
      // Said as parsing the frame would say it: an offset into `data` would depend on where a
      // caller's window began.
      scan.messages.push_back({e, n - e, BufrError::length_mismatch(length, n - e)});
      p = e + 4;
      continue;
    }
    if (std::memcmp(data.data() + e + length - 4, "7777", 4) != 0) {
      scan.messages.push_back({e, length, BufrError::bad_terminator()});
      p = e + 4;
      continue;
    }
    if (holds_nested_message(data, e, length)) {
      // Reported as a message cut off at the end of the data is, the next marker its end.
      const std::uint64_t next = marker_at_or_after(data.first(e + length), e + 4);
      scan.messages.push_back({e, next - e, BufrError::length_mismatch(length, next - e)});
      p = e + 4;
      continue;
    }
    scan.messages.push_back({e, length, std::nullopt});
    p = e + length;
  }
}

}  // namespace mervane

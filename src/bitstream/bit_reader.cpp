#include "bitstream/bit_reader.hpp"

#include <cstring>
#include <string>

namespace mervane {

BufrError BitReader::not_enough_bits(std::uint64_t width) const {
  return BufrError::not_enough_bits(position_, width, bits_available());
}

// A width of 0 (no bits, the value 0), one over 64, or one past the end of section 4.
Result<std::uint64_t> BitReader::read_u64_rarely(std::uint32_t width) const {
  if (width == 0) return std::uint64_t{0};
  if (width > 64) {
    return BufrError::parse("cannot read " + std::to_string(width) + " bits into u64");
  }
  return not_enough_bits(width);
}

Status BitReader::read_bytes(std::uint16_t width, std::uint8_t* out) {
  const std::size_t whole = width / 8;
  const std::uint64_t fit = (bits_available() - position_) / 8;
  if (whole > fit) {
    // The whole bytes that fit are read (and dropped) before the failure.
    position_ += 8 * fit;
    return not_enough_bits(8);
  }
  if ((position_ & 7) == 0) {
    std::memcpy(out, buffer_.data() + (position_ >> 3), whole);
    position_ += 8 * whole;
  } else {
    for (std::size_t i = 0; i < whole; ++i) {
      out[i] = static_cast<std::uint8_t>(peek(8));
      position_ += 8;
    }
  }
  if (const unsigned rest = width % 8; rest != 0) {
    MERVANE_ASSIGN(const std::uint64_t last, read_u64(rest));
    out[whole] = static_cast<std::uint8_t>(last << (8 - rest));
  }
  return Ok{};
}

}  // namespace mervane

#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "error/result.hpp"

namespace mervane {

// Reads section 4 most significant bit first. Moves forward, or back to a position it has
// passed (data given once and repeated); a failed read_u64 leaves the position where it was.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> buffer) : buffer_(buffer) {}

  // The next `width` bits (at most 64) as an unsigned integer, first bit most significant.
  // The width is wider than a table width so that an adjusted width is reported as it is.
  // Inline, as every value is read through it; widths of 0 and failures take the slow path.
  Result<std::uint64_t> read_u64(std::uint32_t width) {
    if (width - 1 < 64 && width <= bits_available() - position_) [[likely]] {
      const std::uint64_t value = peek(width);
      position_ += width;
      return value;
    }
    return read_u64_rarely(width);
  }

  // The next `width` bits as ceil(width / 8) bytes into `out`, which has room for them; the
  // last byte is left-aligned. On failure the whole bytes that fitted have been consumed.
  Status read_bytes(std::uint16_t width, std::uint8_t* out);

  std::uint64_t position() const { return position_; }
  // Back to `position`, one that position() gave before.
  void rewind(std::uint64_t position) { position_ = position; }
  std::uint64_t bits_available() const { return 8 * std::uint64_t{buffer_.size()}; }

  // Whether `bits` more bits are there to read: a loop that checks once may then read with
  // read_unchecked.
  bool has(std::uint64_t bits) const { return bits <= bits_available() - position_; }

  // The next `width` (1 to 64) bits, known to be there.
  std::uint64_t read_unchecked(std::uint32_t width) {
    const std::uint64_t value = peek(width);
    position_ += width;
    return value;
  }

 private:
  // `width` (1 to 64) bits from `position_`, known to be inside the buffer.
  std::uint64_t peek(std::uint32_t width) const {
    const std::uint8_t* data = buffer_.data();
    const std::size_t size = buffer_.size();
    const std::size_t byte = static_cast<std::size_t>(position_ >> 3);
    const unsigned offset = static_cast<unsigned>(position_ & 7);
    // A 64-bit big-endian window starting at the current byte, zero past the end.
    std::uint64_t window = 0;
    if (size - byte >= 8) {
      std::memcpy(&window, data + byte, 8);
      window = __builtin_bswap64(window);
    } else {
      for (std::size_t i = 0; byte + i < size; ++i) {
        window |= std::uint64_t{data[byte + i]} << (56 - 8 * i);
      }
    }
    std::uint64_t bits = window << offset;
    // The window holds 64 - offset bits; the rest of the value comes from the ninth byte.
    if (offset + width > 64) bits |= std::uint64_t{data[byte + 8]} >> (8 - offset);
    return bits >> (64 - width);
  }

  [[gnu::noinline]] Result<std::uint64_t> read_u64_rarely(std::uint32_t width) const;
  BufrError not_enough_bits(std::uint64_t width) const;

  std::span<const std::uint8_t> buffer_;
  std::uint64_t position_ = 0;
};

}  // namespace mervane

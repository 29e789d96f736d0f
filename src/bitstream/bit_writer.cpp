/*
 * Out-of-line parts of BitWriter: whole bytes, fills, rewinding, copying written bits and
 * finishing. Written bits sit either in bytes_ or in the low held_ bits of pending_. Each method
 * here keeps that split, so position() stays 8 * bytes_.size() + held_.
 */
#include "bitstream/bit_writer.hpp"

#include <algorithm>
#include <utility>

namespace mervane {

void BitWriter::write_bytes(const std::uint8_t* data, std::size_t count) {
  // With no bits pending the stream is byte-aligned, so the bytes are appended as they are;
  // otherwise each goes through write to be shifted across the boundary.
  if (held_ == 0) {
    bytes_.insert(bytes_.end(), data, data + count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i)
    write(data[i], 8);
}

void BitWriter::write_fill(std::uint64_t width, bool ones) {
  const std::uint64_t word = ones ? ~std::uint64_t{0} : 0;
  // Filled in 32-bit pieces: a width of 70 makes two writes of 32 and one of 6.
  for (; width >= 32; width -= 32)
    write(word, 32);
  write(word, static_cast<std::uint32_t>(width));
}

void BitWriter::truncate(std::uint64_t position) {
  const std::uint64_t flushed = 8 * std::uint64_t{bytes_.size()};
  // The position falls among the pending bits: the newest held_ - keep are shifted out (held_ 5,
  // keep 2 shifts by 3).
  if (position >= flushed) {
    const auto keep = static_cast<std::uint32_t>(position - flushed);
    pending_ >>= held_ - keep;
    held_ = keep;
    return;
  }
  const auto byte = static_cast<std::size_t>(position / 8);
  held_ = static_cast<std::uint32_t>(position % 8);
  // The position falls in a flushed byte: its first held_ bits go back to pending_, and it and
  // every later byte are dropped. Position 19 gives byte 2, held_ 3, pending_ = bytes_[2] >> 5.
  pending_ = held_ == 0 ? 0 : std::uint64_t{bytes_[byte]} >> (8 - held_);
  bytes_.resize(byte);
}

std::vector<std::uint8_t> BitWriter::bits_from(std::uint64_t position, std::uint64_t length) const {
  BitWriter copy;
  for (std::uint64_t at = position; at < position + length;) {
    const auto width =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(position + length - at, 8));
    // The bit at `at` is in a flushed byte or among the pending bits.
    std::uint64_t value = 0;
    for (std::uint32_t k = 0; k < width; ++k, ++at) {
      const std::uint64_t byte = at / 8;
      unsigned bit = 0;
      if (byte < bytes_.size()) {
        bit = (bytes_[byte] >> (7 - at % 8)) & 1u;
      } else {
        const std::uint64_t into = at - 8 * std::uint64_t{bytes_.size()};
        // Pending bits count from the most significant of the held_ ones.
        bit = static_cast<unsigned>((pending_ >> (held_ - 1 - into)) & 1u);
      }
      value = (value << 1) | bit;
    }
    copy.write(value, width);
  }
  return std::move(copy).finish();
}

std::vector<std::uint8_t> BitWriter::finish() && {
  // The last partial byte is left-aligned, with zeros below.
  if (held_ != 0) bytes_.push_back(static_cast<std::uint8_t>(pending_ << (8 - held_)));
  held_ = 0;
  pending_ = 0;
  return std::move(bytes_);
}

}  // namespace mervane

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mervane {

// Writes section 4 most significant bit first, the mirror of BitReader. Pending bits wait in a
// small accumulator, so a value costs a shift and at most eight byte stores.
class BitWriter {
 public:
  // The low `width` bits (at most 64) of `value`.
  void write(std::uint64_t value, std::uint32_t width) {
    if (width > 56) {
      write(value >> 32, width - 32);
      write(value & 0xFFFFFFFFu, 32);
      return;
    }
    if (width == 0) return;
    pending_ = (pending_ << width) | (value & mask(width));
    held_ += width;
    while (held_ >= 8) {
      held_ -= 8;
      bytes_.push_back(static_cast<std::uint8_t>(pending_ >> held_));
    }
    pending_ &= mask(held_);
  }

  // `count` values of `width` bits (at most 56), the k-th the low bits of `value(k)`: a
  // compressed column in one pass, its bytes sized once.
  template <class F>
  void write_each(std::size_t count, std::uint32_t width, F value) {
    if (width == 0 || count == 0) return;
    const std::size_t start = bytes_.size();
    const auto whole = static_cast<std::size_t>((held_ + std::uint64_t{count} * width) / 8);
    // Each value stores the eight bytes from where it starts, so eight more are room for the
    // last; what they hold past the bits is cut off after.
    bytes_.resize(start + whole + 8);
    std::uint8_t* at = bytes_.data() + start;
    std::uint64_t pending = pending_;
    std::uint32_t held = held_;
    const std::uint64_t keep = mask(width);
    for (std::size_t k = 0; k < count; ++k) {
      // Fewer than 8 bits wait before each value, so the 64 bits hold it whole; bits above
      // those waiting are shifted out by the store.
      pending = (pending << width) | (value(k) & keep);
      held += width;
      store_high(at, pending << (64 - held));
      at += held / 8;
      held %= 8;
    }
    bytes_.resize(start + whole);
    pending_ = pending & mask(held);
    held_ = held;
  }

  // `count` whole bytes.
  void write_bytes(const std::uint8_t* data, std::size_t count);

  // `width` bits, all ones (or all zeros): a missing value of any width.
  void write_fill(std::uint64_t width, bool ones);

  std::uint64_t position() const { return 8 * std::uint64_t{bytes_.size()} + held_; }

  // Back to `position`, one that position() gave before: what followed is dropped.
  void truncate(std::uint64_t position);

  // `length` bits written from `position` on, packed from the first bit of the first byte.
  std::vector<std::uint8_t> bits_from(std::uint64_t position, std::uint64_t length) const;

  // The bits written, the last byte padded with zeros.
  std::vector<std::uint8_t> finish() &&;

 private:
  // The eight bytes of `word` from its most significant, at `at`.
  static void store_high(std::uint8_t* at, std::uint64_t word) {
    for (int i = 0; i < 8; ++i)
      at[i] = static_cast<std::uint8_t>(word >> (56 - 8 * i));
  }

  static std::uint64_t mask(std::uint32_t width) {
    return width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
  }

  std::vector<std::uint8_t> bytes_;
  std::uint64_t pending_ = 0;
  std::uint32_t held_ = 0;  // bits in pending_, fewer than 8 between calls
};

}  // namespace mervane

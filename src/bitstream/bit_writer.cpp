#include "bitstream/bit_writer.hpp"

#include <utility>

namespace mervane {

void BitWriter::write_bytes(const std::uint8_t* data, std::size_t count) {
  if (held_ == 0) {
    bytes_.insert(bytes_.end(), data, data + count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i)
    write(data[i], 8);
}

void BitWriter::write_fill(std::uint64_t width, bool ones) {
  const std::uint64_t word = ones ? ~std::uint64_t{0} : 0;
  for (; width >= 32; width -= 32)
    write(word, 32);
  write(word, static_cast<std::uint32_t>(width));
}

void BitWriter::truncate(std::uint64_t position) {
  const std::uint64_t flushed = 8 * std::uint64_t{bytes_.size()};
  if (position >= flushed) {
    const auto keep = static_cast<std::uint32_t>(position - flushed);
    pending_ >>= held_ - keep;
    held_ = keep;
    return;
  }
  const auto byte = static_cast<std::size_t>(position / 8);
  held_ = static_cast<std::uint32_t>(position % 8);
  pending_ = held_ == 0 ? 0 : std::uint64_t{bytes_[byte]} >> (8 - held_);
  bytes_.resize(byte);
}

std::vector<std::uint8_t> BitWriter::finish() && {
  if (held_ != 0) bytes_.push_back(static_cast<std::uint8_t>(pending_ << (8 - held_)));
  held_ = 0;
  pending_ = 0;
  return std::move(bytes_);
}

}  // namespace mervane

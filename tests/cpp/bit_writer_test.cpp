#include "bitstream/bit_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bitstream/bit_reader.hpp"

namespace mervane {
namespace {

// Values of every width from 1 to 64 at every bit offset, varied so that a shift off by one
// changes them.
std::uint64_t pattern(unsigned width, unsigned k) {
  const std::uint64_t v = 0x9E3779B97F4A7C15ull * (width * 131u + k + 1u);
  return width == 64 ? v : v & ((std::uint64_t{1} << width) - 1);
}

TEST(BitWriter, WhatItWritesTheReaderReadsAtEveryWidthAndOffset) {
  for (unsigned offset = 0; offset < 8; ++offset) {
    BitWriter writer;
    writer.write(0x5A, offset);
    for (unsigned width = 1; width <= 64; ++width)
      writer.write(pattern(width, offset), width);
    const std::uint64_t end = writer.position();
    const std::vector<std::uint8_t> bytes = std::move(writer).finish();
    ASSERT_EQ(bytes.size(), (end + 7) / 8);
    BitReader reader(bytes);
    ASSERT_TRUE(reader.read_u64(offset));
    for (unsigned width = 1; width <= 64; ++width) {
      auto read = reader.read_u64(width);
      ASSERT_TRUE(read);
      EXPECT_EQ(read.value(), pattern(width, offset)) << "width " << width << " offset " << offset;
    }
  }
}

TEST(BitWriter, HighBitsPastTheWidthAreDropped) {
  BitWriter writer;
  writer.write(0xFF, 3);
  writer.write(0, 5);
  EXPECT_EQ(std::move(writer).finish(), (std::vector<std::uint8_t>{0xE0}));
}

TEST(BitWriter, BytesFillsAndPaddingFollowTheBitsBefore) {
  BitWriter writer;
  writer.write(1, 1);
  const std::uint8_t text[] = {'A', 'B'};
  writer.write_bytes(text, 2);
  writer.write_fill(70, true);
  writer.write_fill(3, false);
  // 1, 'A', 'B', seventy ones, three zeros, then zeros to the octet: 90 bits in 12 octets.
  EXPECT_EQ(std::move(writer).finish(),
            (std::vector<std::uint8_t>{0xA0, 0xA1, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0xFE, 0x00}));
}

// Truncating inside the bits not yet flushed and inside those already in bytes.
TEST(BitWriter, TruncateDropsWhatFollowsAndWritesOnFromThere) {
  for (const std::uint64_t at : {0u, 3u, 8u, 13u, 21u}) {
    BitWriter writer;
    writer.write(0xABCDEF, 24);
    writer.write(0x3, 2);
    writer.truncate(at);
    EXPECT_EQ(writer.position(), at);
    writer.write(0x1FF, 9);
    const std::vector<std::uint8_t> bytes = std::move(writer).finish();
    BitReader reader(bytes);
    ASSERT_TRUE(reader.read_u64(static_cast<std::uint32_t>(at)));
    ASSERT_EQ(reader.read_u64(9).value(), 0x1FFu) << "at " << at;
  }
}

// A column at once gives the bytes value after value gives, from any offset, at every width
// write_each takes, with high bits past the width dropped alike.
TEST(BitWriter, EachOfAColumnWritesAsOneAfterAnother) {
  for (unsigned offset = 0; offset < 8; ++offset) {
    for (unsigned width = 1; width <= 56; ++width) {
      BitWriter one;
      BitWriter each;
      one.write(0x5A, offset);
      each.write(0x5A, offset);
      for (unsigned k = 0; k < 11; ++k)
        one.write(pattern(64, k + width), width);
      each.write_each(11, width,
                      [&](std::size_t k) { return pattern(64, static_cast<unsigned>(k) + width); });
      // What follows joins the pending bits the same way.
      one.write(0x2B, 7);
      each.write(0x2B, 7);
      ASSERT_EQ(each.position(), one.position());
      EXPECT_EQ(std::move(each).finish(), std::move(one).finish())
          << "width " << width << " offset " << offset;
    }
  }
}

}  // namespace
}  // namespace mervane

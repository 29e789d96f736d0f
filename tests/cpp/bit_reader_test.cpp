#include "bitstream/bit_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace mervane {
namespace {

// 17 bytes: two full 64-bit windows and one more, so reads take the eight-byte path, the
// ninth-byte path and the short tail. Varied bits, so a shift off by one changes the value.
constexpr std::array<std::uint8_t, 17> kData = {0xB5, 0x3C, 0x01, 0xFE, 0x96, 0x47,
                                                0xD8, 0x2A, 0x6B, 0x80, 0x7F, 0xC3,
                                                0x19, 0xE4, 0x5D, 0xA2, 0x0F};
constexpr std::uint64_t kBits = 8 * kData.size();

unsigned reference_bit(std::uint64_t i) {
  return (kData[i / 8] >> (7 - i % 8)) & 1u;
}

std::uint64_t reference_u64(std::uint64_t at, unsigned width) {
  std::uint64_t value = 0;
  for (unsigned k = 0; k < width; ++k)
    value = (value << 1) | reference_bit(at + k);
  return value;
}

// A reader over kData moved to bit `at`.
BitReader reader_at(std::uint64_t at) {
  BitReader reader(kData);
  for (std::uint64_t left = at; left != 0;) {
    const auto step = static_cast<std::uint32_t>(left < 64 ? left : 64);
    EXPECT_TRUE(reader.read_u64(step));
    left -= step;
  }
  EXPECT_EQ(reader.position(), at);
  return reader;
}

std::string not_enough(std::uint64_t at, std::uint64_t width, std::uint64_t available) {
  return "not enough bits while reading section 4 at bit " + std::to_string(at) + " for width " +
         std::to_string(width) + " (" + std::to_string(available) + " bits available)";
}

TEST(BitReader, ReadU64MatchesBitByBitReferenceAtEveryWidthAndPosition) {
  for (unsigned width = 1; width <= 64; ++width) {
    for (std::uint64_t at = 0; at <= kBits; ++at) {
      BitReader reader = reader_at(at);
      auto value = reader.read_u64(width);
      if (at + width <= kBits) {
        ASSERT_TRUE(value) << "width " << width << " at bit " << at;
        ASSERT_EQ(value.value(), reference_u64(at, width)) << "width " << width << " at bit " << at;
        ASSERT_EQ(reader.position(), at + width);
      } else {
        // One bit past the end fails and moves nothing.
        ASSERT_FALSE(value) << "width " << width << " at bit " << at;
        ASSERT_EQ(value.error().detail(), not_enough(at, width, kBits));
        ASSERT_EQ(reader.position(), at);
      }
    }
  }
}

TEST(BitReader, ReadU64EdgesOfWidth) {
  const std::vector<std::uint8_t> ones(8, 0xFF);
  BitReader full(ones);
  auto too_wide = full.read_u64(65);
  ASSERT_FALSE(too_wide);
  EXPECT_EQ(too_wide.error().kind(), ErrorKind::Parse);
  EXPECT_EQ(too_wide.error().detail(), "cannot read 65 bits into u64");
  EXPECT_EQ(full.position(), 0u);
  auto all = full.read_u64(64);
  ASSERT_TRUE(all);
  EXPECT_EQ(all.value(), UINT64_MAX);

  BitReader empty(std::span<const std::uint8_t>{});
  auto nothing = empty.read_u64(0);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing.value(), 0u);
  auto one = empty.read_u64(1);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().detail(), not_enough(0, 1, 0));
}

// Data given once and repeated are read again from where they began, by every path of the
// window up to the short tail.
TEST(BitReader, RewindReadsTheSameBitsAgain) {
  for (std::uint64_t at = 0; at < kBits; at += 5) {
    BitReader reader = reader_at(at);
    const auto width = static_cast<std::uint32_t>(kBits - at < 64 ? kBits - at : 64);
    const auto first = reader.read_u64(width);
    ASSERT_TRUE(first);
    reader.rewind(at);
    const auto again = reader.read_u64(width);
    ASSERT_TRUE(again) << "at bit " << at;
    ASSERT_EQ(again.value(), first.value()) << "at bit " << at;
    ASSERT_EQ(reader.position(), at + width);
  }
}

TEST(BitReader, ReadBytesMatchesReferenceAtEveryWidthAndPosition) {
  for (std::uint64_t at = 0; at < 8; ++at) {
    for (std::uint64_t width = 0; at + width <= kBits; ++width) {
      BitReader reader = reader_at(at);
      std::vector<std::uint8_t> out(kData.size() + 1, 0xEE);
      Status status = reader.read_bytes(static_cast<std::uint16_t>(width), out.data());
      ASSERT_TRUE(status) << "width " << width << " at bit " << at;
      // Whole bytes first bit first, the rest left-aligned over zeros, nothing written past.
      std::vector<std::uint8_t> expected(out.size(), 0xEE);
      for (std::uint64_t k = 0; k < width; k += 8) {
        const unsigned bits = static_cast<unsigned>(width - k < 8 ? width - k : 8);
        expected[k / 8] = static_cast<std::uint8_t>(reference_u64(at + k, bits) << (8 - bits));
      }
      ASSERT_EQ(out, expected) << "width " << width << " at bit " << at;
      ASSERT_EQ(reader.position(), at + width);
    }
  }
}

struct ReadBytesFailure {
  const char* id;
  std::uint64_t at;
  std::uint16_t width;
  std::uint64_t position_after;  // after the whole bytes that fitted
  std::string text;
};

void PrintTo(const ReadBytesFailure& c, std::ostream* os) {
  *os << c.id;
}

class BitReaderReadBytesFails : public testing::TestWithParam<ReadBytesFailure> {};

TEST_P(BitReaderReadBytesFails, KeepsTheWholeBytesThatFitted) {
  const ReadBytesFailure& c = GetParam();
  BitReader reader = reader_at(c.at);
  std::vector<std::uint8_t> out(c.width / 8 + 1);
  Status status = reader.read_bytes(c.width, out.data());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind(), ErrorKind::NotEnoughBits);
  EXPECT_EQ(status.error().detail(), c.text);
  EXPECT_EQ(reader.position(), c.position_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BitReaderReadBytesFails,
    testing::Values(
        // Whole bytes short: the ones that fit are consumed, the failure names width 8.
        ReadBytesFailure{"whole_bytes_short_aligned", 128, 16, 136, not_enough(136, 8, kBits)},
        ReadBytesFailure{"whole_bytes_short_unaligned", 123, 24, 131, not_enough(131, 8, kBits)},
        ReadBytesFailure{"no_whole_byte_fits", 130, 8, 130, not_enough(130, 8, kBits)},
        // Whole bytes fit, the partial byte does not: the failure names its width.
        ReadBytesFailure{"partial_byte_short_aligned", 120, 23, 136, not_enough(136, 7, kBits)},
        ReadBytesFailure{"partial_byte_short_unaligned", 125, 12, 133, not_enough(133, 4, kBits)},
        ReadBytesFailure{"one_past_the_end", 136, 1, 136, not_enough(136, 1, kBits)}),
    [](const testing::TestParamInfo<ReadBytesFailure>& p) { return p.param.id; });

}  // namespace
}  // namespace mervane

// Decoding with fuzzer-chosen descriptors and section 4 bits inside a well-formed message, so
// that no effort goes into the framing. The input is
//   flags (1 octet: bit 0 compressed), subsets (2 octets), N (1 octet),
//   N descriptors (2 octets each, packed as section 3 packs them), section 4 data (the rest).
// tests/corpus/test_fuzz_regressions.py builds the same message from the same input.
#include "common.hpp"

using namespace mervane;

namespace {

void put_u24(std::vector<std::uint8_t>& out, std::size_t n) {
  out.push_back(static_cast<std::uint8_t>(n >> 16));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  out.push_back(static_cast<std::uint8_t>(n));
}

// Section 1 of edition 4: centre 98, master version 45, a typical date of 2024-05-17 12:30.
constexpr std::uint8_t kSection1[] = {0, 0, 22, 0, 0, 98,  0, 0,  0,  0,  0,
                                      0, 0, 45, 0, 7, 232, 5, 17, 12, 30, 0};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)fuzz::fuzz_tables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const bool compressed = (data[0] & 1) != 0;
  const auto subsets = static_cast<std::uint16_t>((data[1] << 8) | data[2]);
  const std::size_t count = std::min<std::size_t>(data[3], (size - 4) / 2);
  const std::size_t s3_length = 7 + 2 * count;
  const std::uint8_t* s4_data = data + 4 + 2 * count;
  const std::size_t s4_data_length = size - 4 - 2 * count;
  const std::size_t s4_length = 4 + s4_data_length;
  const std::size_t total = 8 + sizeof kSection1 + s3_length + s4_length + 4;
  if (total >= (std::size_t{1} << 24)) return 0;

  std::vector<std::uint8_t> message;
  message.reserve(total);
  message.insert(message.end(), {'B', 'U', 'F', 'R'});
  put_u24(message, total);
  message.push_back(4);
  message.insert(message.end(), std::begin(kSection1), std::end(kSection1));
  put_u24(message, s3_length);
  message.push_back(0);
  message.push_back(data[1]);
  message.push_back(data[2]);
  message.push_back(compressed ? 0xC0 : 0x80);
  message.insert(message.end(), data + 4, data + 4 + 2 * count);
  put_u24(message, s4_length);
  message.push_back(0);
  message.insert(message.end(), s4_data, s4_data + s4_data_length);
  message.insert(message.end(), {'7', '7', '7', '7'});

  auto decoded = api::decode_message(message, fuzz::fuzz_tables(),
                                     fuzz::fuzz_limits(8 * s4_data_length, compressed));
  if (decoded) fuzz::check_decoded(decoded.value(), subsets, compressed);
  return 0;
}

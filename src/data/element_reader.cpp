#include "data/element_reader.hpp"

namespace mervane {

double scale_divisor_by_powers(std::int64_t scale) {
  std::uint64_t n =
      scale < 0 ? 0 - static_cast<std::uint64_t>(scale) : static_cast<std::uint64_t>(scale);
  double result = 1.0;
  double base = 10.0;
  while (n != 0) {
    if (n & 1) result *= base;
    base *= base;
    n >>= 1;
  }
  return scale < 0 ? 1.0 / result : result;
}

bool decode_ia5_text(std::string& bytes) {
  bool all_ff = true;
  for (char& c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b != 0xFF) all_ff = false;
    if (b >= 0x80) c = '?';
  }
  if (bytes.empty() || all_ff) return false;
  std::size_t end = bytes.size();
  while (end > 0 && (bytes[end - 1] == ' ' || (bytes[end - 1] >= '\t' && bytes[end - 1] <= '\r'))) {
    --end;
  }
  bytes.resize(end);
  return true;
}

Result<TextRead> read_text(std::uint16_t width, BitReader& reader, ValueCodingState& state,
                           std::string& text) {
  text.assign((width + 7u) / 8, '\0');
  MERVANE_TRY(reader.read_bytes(width, reinterpret_cast<std::uint8_t*>(text.data())));
  TextRead read;
  read.present = decode_ia5_text(text);
  ++state.text_counter;
  read.counter = static_cast<double>(state.text_counter) * 1000.0 + (width / 8);
  return read;
}

}  // namespace mervane

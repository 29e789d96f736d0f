#include "data/element_reader.hpp"

namespace mervane {

double scale_divisor(std::int64_t scale) {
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

std::uint64_t replication_count(std::optional<double> number) {
  if (!number || !(*number > 0.0)) return 0;
  // 2^64 itself is the first double past the range.
  if (*number >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(*number);
}

CodedElement difference_coding(const CodedElement& e) {
  CodedElement adjusted = e;
  if (e.is_text()) return adjusted;
  const std::uint32_t width = e.coding.width;
  // 2^64 and above wrap to 0 in 64 bits; no shift by 64 or more is made.
  const std::uint64_t power = width >= 64 ? 0 : std::uint64_t{1} << width;
  adjusted.coding.reference = static_cast<std::int64_t>(0 - power);
  if (width != UINT32_MAX) adjusted.coding.width = width + 1;
  return adjusted;
}

std::int64_t sign_and_magnitude(std::uint64_t raw, std::uint32_t width) {
  const std::uint64_t sign = std::uint64_t{1} << (width - 1);
  const auto magnitude = static_cast<std::int64_t>(raw & (sign - 1));
  return (raw & sign) != 0 ? -magnitude : magnitude;
}

Result<NumberRead> read_number(const CodedElement& e, BitReader& reader) {
  const NumericCoding& coding = e.coding;
  NumberRead read;
  MERVANE_ASSIGN(read.raw, reader.read_u64(coding.width));
  read.width = coding.width;
  read.scale = coding.scale;
  if (is_class31(e.code) || !is_all_ones(read.raw, coding.width)) {
    read.number = scaled_value(coding.reference, read.raw, scale_divisor(coding.scale));
  }
  return read;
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

#include "walk/coded_element.hpp"

namespace mervane {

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

std::uint64_t replication_count(std::optional<double> number) {
  if (!number || !(*number > 0.0)) return 0;
  // 2^64 itself is the first double past the range.
  if (*number >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(*number);
}

}  // namespace mervane

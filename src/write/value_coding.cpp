#include "write/value_coding.hpp"

#include <cmath>

#include "data/decoded_value.hpp"
#include "data/element_reader.hpp"
#include "walk/coded_element.hpp"

namespace mervane {

std::string number_text(double number) {
  return format_number(number);
}

BufrError value_error(std::size_t subset, std::uint32_t descriptor, const std::string& what) {
  return BufrError::bad_value("subset " + std::to_string(subset) + ", descriptor " +
                              code6(descriptor) + ": " + what)
      .at_element(descriptor);
}

Result<std::uint64_t> raw_of_number(double number, const NumericCoding& coding,
                                    bool all_ones_is_value) {
  const std::uint32_t width = coding.width;
  const auto fail = [&] {
    return BufrError::bad_value(number_text(number) + " does not fit " + std::to_string(width) +
                                " bits (scale " + std::to_string(coding.scale) + ", reference " +
                                std::to_string(coding.reference) + ")");
  };
  if (width > 64) return fail();
  if (!std::isfinite(number)) return fail();
  // The decode's own divisor, so that a decoded number gives back the integer it came from.
  std::uint64_t raw = 0;
  const std::uint64_t top = all_ones(width);
  if (!code_number(number, scale_divisor(coding.scale), coding.reference, top,
                   all_ones_is_value || width >= 64, raw)) {
    return fail();
  }
  return raw;
}

Result<std::uint64_t> bits_of_reference(std::int64_t reference, std::uint32_t width) {
  const std::uint64_t magnitude = reference < 0 ? 0 - static_cast<std::uint64_t>(reference)
                                                : static_cast<std::uint64_t>(reference);
  if (width == 0 || width > 64 || magnitude > all_ones(width - 1)) {
    return BufrError::bad_value("new reference value " + std::to_string(reference) +
                                " does not fit " + std::to_string(width) + " bits");
  }
  return reference < 0 ? magnitude | (std::uint64_t{1} << (width - 1)) : magnitude;
}

Result<std::optional<std::uint64_t>> raw_of_value(const WriteValue& v, const NumericCoding& coding,
                                                  bool all_ones_is_value) {
  if (v.is_text) {
    return BufrError::bad_value("text \"" + std::string(v.text) + "\" where a number belongs");
  }
  if (std::isnan(v.number)) return std::optional<std::uint64_t>{};
  MERVANE_ASSIGN(const std::uint64_t raw, raw_of_number(v.number, coding, all_ones_is_value));
  return std::optional<std::uint64_t>{raw};
}

Result<std::string> bytes_of_text(const WriteValue& v, std::uint32_t width) {
  const std::size_t size = width / 8;
  if (!v.is_text) {
    // A missing number stands for a missing text: a decode's arrays give NaN for both.
    if (std::isnan(v.number)) return std::string(size, '\xFF');
    return BufrError::bad_value("number " + number_text(v.number) + " where a text belongs");
  }
  if (v.text_missing) return std::string(size, '\xFF');
  if (v.text.size() > size) {
    return BufrError::bad_value("text \"" + std::string(v.text) + "\" is longer than its " +
                                std::to_string(size) + " bytes");
  }
  std::string bytes(v.text);
  bytes.resize(size, ' ');
  return bytes;
}

}  // namespace mervane

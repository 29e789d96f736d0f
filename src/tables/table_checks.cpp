#include "tables/table_checks.hpp"

#include <string>

namespace mervane {

thread_local bool CheckedTables::active_ = false;

namespace {

constexpr std::int32_t kScaleLimit = 127;
constexpr std::int64_t kReferenceLimit = 9'999'999'999;
constexpr std::uint16_t kNumberWidthLimit = 64;

}  // namespace

std::optional<std::string> element_fault(const ElementDefinition& e) {
  if (e.width == 0) return "a width of 0 bits";
  if (value_kind(e.unit) != ValueKind::Text && e.width > kNumberWidthLimit) {
    return "a width of " + std::to_string(e.width) + " bits, more than the " +
           std::to_string(kNumberWidthLimit) + " a number can have";
  }
  if (e.scale > kScaleLimit || e.scale < -kScaleLimit) {
    return "a scale of " + std::to_string(e.scale) + ", beyond " + std::to_string(kScaleLimit) +
           " either way";
  }
  if (e.reference > kReferenceLimit || e.reference < -kReferenceLimit) {
    return "a reference value of " + std::to_string(e.reference) + ", longer than ten digits";
  }
  return std::nullopt;
}

Status check_element(const ElementDefinition& e, std::string_view file, std::uint64_t line) {
  if (auto fault = element_fault(e)) {
    return BufrError::parse(std::string(file) + " line " + std::to_string(line) + ": element " +
                            code6(e.code) + " has " + *fault);
  }
  return Ok{};
}

}  // namespace mervane

#include "tables/table_checks.hpp"

#include <string>

namespace mervane {

thread_local bool CheckedTables::active_ = false;

namespace {

constexpr std::int32_t kScaleLimit = 127;
constexpr std::int64_t kReferenceLimit = 9'999'999'999;
constexpr std::uint16_t kNumberWidthLimit = 64;

BufrError entry_error(std::string_view file, std::uint64_t line, const ElementDefinition& e,
                      const std::string& what) {
  return BufrError::parse(std::string(file) + " line " + std::to_string(line) + ": element " +
                          code6(e.code) + " has " + what);
}

}  // namespace

Status check_element(const ElementDefinition& e, std::string_view file, std::uint64_t line) {
  if (e.width == 0) return entry_error(file, line, e, "a width of 0 bits");
  if (value_kind(e.unit) != ValueKind::Text && e.width > kNumberWidthLimit) {
    return entry_error(file, line, e,
                       "a width of " + std::to_string(e.width) + " bits, more than the " +
                           std::to_string(kNumberWidthLimit) + " a number can have");
  }
  if (e.scale > kScaleLimit || e.scale < -kScaleLimit) {
    return entry_error(file, line, e,
                       "a scale of " + std::to_string(e.scale) + ", beyond " +
                           std::to_string(kScaleLimit) + " either way");
  }
  if (e.reference > kReferenceLimit || e.reference < -kReferenceLimit) {
    return entry_error(
        file, line, e,
        "a reference value of " + std::to_string(e.reference) + ", longer than ten digits");
  }
  return Ok{};
}

}  // namespace mervane

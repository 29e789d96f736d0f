#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "tables/table_set.hpp"

namespace mervane {

// While one lives on a thread, the table loaders refuse Table B entries that no message can be
// decoded with. The package asks for it around its loads; the fixed module keeps loading what
// it always loaded.
class CheckedTables {
 public:
  CheckedTables() : was_(active_) { active_ = true; }
  ~CheckedTables() { active_ = was_; }
  CheckedTables(const CheckedTables&) = delete;
  CheckedTables& operator=(const CheckedTables&) = delete;

  static bool active() { return active_; }

 private:
  bool was_;
  static thread_local bool active_;
};

// What makes `e` an entry no message can be decoded with ("a width of 0 bits", ...), if
// anything. An entry needs a width of 1 bit or more (at most 64 for a number: one read of the
// bit reader), a scale of at most 127 either way (so that 10^scale, moved by the scale
// operator's 127 more, stays a finite double) and a reference of at most ten digits (Table B's
// own column).
std::optional<std::string> element_fault(const ElementDefinition& e);

// A Parse error "FILE line N: element CODE has ..." for an element_fault.
Status check_element(const ElementDefinition& e, std::string_view file, std::uint64_t line);

}  // namespace mervane

#pragma once

#include <concepts>
#include <cstdint>
#include <span>

#include "descriptor/descriptor.hpp"
#include "descriptor/replication.hpp"
#include "error/result.hpp"
#include "tables/table_set.hpp"

namespace mervane {

inline constexpr unsigned kMaxWalkDepth = 64;

using DescriptorCodes = std::span<const std::uint32_t>;

// What a walker does at each descriptor that descend() does not resolve itself: the text of the
// depth failure, a step of its budget before every descriptor, an element, an operator, and a
// replication whose parts are checked (the walker repeats its group, calling descend() one level
// deeper).
template <class W>
concept DescriptorWalker = requires(W& w, std::uint32_t code, const Replication& r,
                                    unsigned depth) {
  { W::depth_text() } -> std::convertible_to<const char*>;
  { w.charge_step() } -> std::same_as<Status>;
  { w.visit_element(code) } -> std::same_as<Status>;
  { w.visit_operator(code) } -> std::same_as<Status>;
  { w.visit_replication(r, depth) } -> std::same_as<Status>;
};

// The one descent over a descriptor list, shared by decoding and expansion: one switch on F,
// sequences through Table D and the depth bound.
template <DescriptorWalker W>
Status descend(W& walker, const TableSet& tables, DescriptorCodes codes, unsigned depth) {
  if (depth > kMaxWalkDepth) return BufrError::parse(W::depth_text());
  std::size_t i = 0;
  while (i < codes.size()) {
    MERVANE_TRY(walker.charge_step());
    const std::uint32_t code = codes[i];
    switch (descriptor_f(code)) {
      case 0:
        MERVANE_TRY(walker.visit_element(code));
        i += 1;
        break;
      case 1: {
        MERVANE_ASSIGN(const Replication r, replication_at(codes, i));
        MERVANE_TRY(walker.visit_replication(r, depth));
        i = r.next;
        break;
      }
      case 2:
        MERVANE_TRY(walker.visit_operator(code));
        i += 1;
        break;
      case 3: {
        const SequenceDefinition* sequence = tables.sequence(code);
        if (sequence == nullptr) return BufrError::sequence_not_found(code);
        MERVANE_TRY(descend(walker, tables, sequence->members, depth + 1));
        i += 1;
        break;
      }
      default:
        return BufrError::parse("invalid descriptor " + code6(code));
    }
  }
  return Ok{};
}

}  // namespace mervane

#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "descriptor/descriptor.hpp"
#include "descriptor/replication.hpp"
#include "error/result.hpp"
#include "tables/table_set.hpp"
#include "walk/coded_element.hpp"
#include "walk/coding_state.hpp"

namespace mervane {

inline constexpr unsigned kMaxWalkDepth = 64;

// The descriptor walk that every section 4 layout shares: one switch on F, the coding state,
// and the bookkeeping that must not differ between layouts (the history and the bitmap, the
// replication checks, which reads consume a 206YYY width, how each element is coded and the
// reference values 203YYY defines). A layout reads and emits; it never touches the history or
// the bitmap.
//
// What a `Layout` (deriving from DescriptorWalk<Layout>) provides:
//   kDepthText                     the text of the depth failure
//   kAbsentIndicatorIsZero         whether a 031031 without a number records a 0 entry (true)
//                                  or none (false)
//   Status step()                  charges one step of the walk's budget
//   Status associated_field(w)     reads the w-bit associated field in front of an element
//   Result<Number> element(e)      reads one element (or column) with its coding and emits it;
//                                  gives its number (the first subset's for columns)
//   Result<std::uint64_t> factor(e)  reads a delayed replication factor and emits it; gives
//                                  the replication count
//   Status bitmapped(e)            reads `e` (as it was first read, already adjusted) through
//                                  the bitmap and emits it
//   Status characters(code, w)     reads the w bits of characters of 205YYY and emits them
//   Result<std::int64_t> new_reference(code, w)  reads the w-bit reference value 203YYY
//                                  defines for element `code`; emits nothing
//   Status marker(code)            emits an operator marker
template <class Layout>
class DescriptorWalk {
 public:
  using Codes = std::span<const std::uint32_t>;
  using Number = std::optional<double>;

  Status walk(Codes codes, unsigned depth) {
    if (depth > kMaxWalkDepth) return BufrError::parse(Layout::kDepthText);
    Layout& layout = static_cast<Layout&>(*this);
    std::size_t i = 0;
    while (i < codes.size()) {
      MERVANE_TRY(layout.step());
      const std::uint32_t code = codes[i];
      switch (descriptor_f(code)) {
        case 0:
          MERVANE_TRY(element(code));
          i += 1;
          break;
        case 1: {
          MERVANE_ASSIGN(i, replication(codes, i, depth));
          break;
        }
        case 2:
          MERVANE_TRY(op(code));
          i += 1;
          break;
        case 3: {
          const SequenceDefinition* sequence = tables_.sequence(code);
          if (sequence == nullptr) return BufrError::sequence_not_found(code);
          MERVANE_TRY(walk(sequence->members, depth + 1));
          i += 1;
          break;
        }
        default:
          return BufrError::parse("invalid descriptor " + code6(code));
      }
    }
    return Ok{};
  }

 protected:
  explicit DescriptorWalk(const TableSet& tables) : tables_(tables) {}

  const TableSet& tables_;
  ValueCodingState state_;

 private:
  // An element descriptor: its associated field, its value, then the history or the bitmap;
  // between 203YYY and 203255 its new reference value instead.
  Status element(std::uint32_t code) {
    Layout& layout = static_cast<Layout&>(*this);
    if (state_.new_reference_width != 0) {
      MERVANE_ASSIGN(const std::int64_t reference,
                     layout.new_reference(code, state_.new_reference_width));
      state_.new_references.insert_or_assign(code, reference);
      state_.local_width.reset();
      return Ok{};
    }
    if (state_.associated_width != 0 && !is_class31(code)) {
      MERVANE_TRY(layout.associated_field(state_.associated_width));
    }
    // An element that no table defines reads the width of a 206YYY in front of it, if any.
    const ElementDefinition* d = tables_.element(code);
    if (d == nullptr && !state_.local_width) return BufrError::element_not_found(code);
    const CodedElement e = coded_element(code, d, state_);
    MERVANE_ASSIGN(const Number number, layout.element(e));
    // 206YYY applies to exactly the next element descriptor.
    state_.local_width.reset();
    if (code == kDataPresentIndicator && state_.bitmap_announced) state_.begin_announced_bitmap();
    if (code == kDataPresentIndicator && state_.bitmap_recording) {
      if (number) {
        state_.record_bitmap_entry(*number);
      } else if (Layout::kAbsentIndicatorIsZero) {
        state_.record_bitmap_entry(0.0);
      }
    } else {
      state_.history.push_back(e);
    }
    return Ok{};
  }

  Status op(std::uint32_t code) {
    Layout& layout = static_cast<Layout&>(*this);
    MERVANE_ASSIGN(const OperatorAction action, apply_operator(code, state_));
    switch (action) {
      case OperatorAction::None:
        return Ok{};
      case OperatorAction::Marker:
        return layout.marker(code);
      case OperatorAction::Characters:
        return layout.characters(code, static_cast<std::uint16_t>(8 * descriptor_y(code)));
      case OperatorAction::BitmappedRead: {
        // Values read through the bitmap never enter the history.
        MERVANE_ASSIGN(const CodedElement* e, state_.next_bitmap_element());
        if (e == nullptr) return Ok{};
        if (descriptor_x(code) == 25) return layout.bitmapped(difference_coding(*e));
        return layout.bitmapped(*e);
      }
    }
    return Ok{};
  }

  // Walks the group of the replication at codes[i]; returns the index after it.
  Result<std::size_t> replication(Codes codes, std::size_t i, unsigned depth) {
    Layout& layout = static_cast<Layout&>(*this);
    MERVANE_ASSIGN(const Replication r, replication_at(codes, i));
    std::uint64_t count = r.count;
    if (r.delayed()) {
      const ElementDefinition* d = tables_.element(r.factor);
      if (d == nullptr && !state_.local_width) return BufrError::element_not_found(r.factor);
      const CodedElement factor = coded_element(r.factor, d, state_);
      MERVANE_ASSIGN(count, layout.factor(factor));
      // A factor enters the history whatever its class, so a bitmap can point at it.
      state_.history.push_back(factor);
    }
    for (; count != 0; --count) {
      MERVANE_TRY(layout.step());
      MERVANE_TRY(walk(r.group, depth + 1));
    }
    return r.next;
  }
};

}  // namespace mervane

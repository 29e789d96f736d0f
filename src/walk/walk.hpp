#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "descriptor/descriptor.hpp"
#include "descriptor/replication.hpp"
#include "error/result.hpp"
#include "tables/table_set.hpp"
#include "walk/coded_element.hpp"
#include "walk/coding_state.hpp"
#include "walk/descent.hpp"

namespace mervane {

// What DescriptorWalk<L> asks of its layout, the part that reads (or writes) and emits. A layout
// never touches the history or the bitmap.
template <class L>
concept Layout = requires(L& layout, const CodedElement& e, std::uint32_t code, std::uint8_t width,
                          std::uint16_t text_width) {
  // The text of the depth failure.
  { L::kDepthText } -> std::convertible_to<const char*>;
  // Whether a 031031 without a number records a 0 entry (true) or none (false).
  typename std::bool_constant<L::kAbsentIndicatorIsZero>;
  // Charges one step of the walk's budget.
  { layout.step() } -> std::same_as<Status>;
  // The `width`-bit associated field in front of an element.
  { layout.associated_field(width) } -> std::same_as<Status>;
  // One element (or column) with its coding; gives its number (the first subset's for columns).
  { layout.element(e) } -> std::same_as<Result<std::optional<double>>>;
  // A delayed replication factor; gives the replication count.
  { layout.factor(e) } -> std::same_as<Result<std::uint64_t>>;
  // `e` (as it was first coded, already adjusted) through the bitmap.
  { layout.bitmapped(e) } -> std::same_as<Status>;
  // The `text_width` bits of characters of 205YYY.
  { layout.characters(code, text_width) } -> std::same_as<Status>;
  // The `width`-bit reference value 203YYY defines for element `code`; emits nothing.
  { layout.new_reference(code, width) } -> std::same_as<Result<std::int64_t>>;
  // An operator marker.
  { layout.marker(code) } -> std::same_as<Status>;
  // Where section 4 is read, and back to such a place, so that data given once serve again.
  { layout.position() } -> std::same_as<std::uint64_t>;
  layout.rewind(std::uint64_t{});
};

// A layout that is told where its values sit in the replications: entering a replication (with
// its count), each repetition of its group (from 0), and leaving it. Optional, so a layout that
// keeps no levels pays nothing.
template <class L>
concept KeepsLevels = requires(L& layout, std::uint64_t index) {
  layout.enter_replication(index);
  layout.repetition(index);
  layout.leave_replication();
};

// The descriptor walk that every section 4 layout shares: the coding state and the bookkeeping
// that must not differ between layouts (the history and the bitmap, the replication checks,
// which reads consume a 206YYY width, how each element is coded and the reference values 203YYY
// defines). `Derived` derives from DescriptorWalk<Derived> and is a Layout.
template <class Derived>
class DescriptorWalk {
 public:
  using Codes = DescriptorCodes;
  using Number = std::optional<double>;

  Status walk(Codes codes, unsigned depth) {
    static_assert(Layout<Derived>);
    return descend(*this, tables_, codes, depth);
  }

  // The walker's side of descend(), not for the layout's callers.
  static constexpr const char* depth_text() { return Derived::kDepthText; }
  Status charge_step() { return layout().step(); }

  // An element descriptor: its associated field, its value, then the history or the bitmap;
  // between 203YYY and 203255 its new reference value instead.
  Status visit_element(std::uint32_t code) {
    if (state_.new_reference_width != 0) {
      MERVANE_ASSIGN(const std::int64_t reference,
                     layout().new_reference(code, state_.new_reference_width));
      state_.new_references.insert_or_assign(code, reference);
      state_.local_width.reset();
      return Ok{};
    }
    if (state_.associated_width != 0 && !is_class31(code)) {
      MERVANE_TRY(layout().associated_field(state_.associated_width));
    }
    // An element that no table defines reads the width of a 206YYY in front of it, if any.
    const ElementDefinition* d = tables_.element(code);
    if (d == nullptr && !state_.local_width) return BufrError::element_not_found(code);
    const CodedElement e = coded_element(code, d, state_);
    auto read = layout().element(e);
    if (!read) return std::move(read).error().at_element(code);
    const Number number = std::move(read).value();
    // 206YYY applies to exactly the next element descriptor.
    state_.local_width.reset();
    if (code == kDataPresentIndicator && state_.bitmap_announced) state_.begin_announced_bitmap();
    if (code == kDataPresentIndicator && state_.bitmap_recording) {
      if (number) {
        state_.record_bitmap_entry(*number);
      } else if (Derived::kAbsentIndicatorIsZero) {
        state_.record_bitmap_entry(0.0);
      }
    } else {
      state_.record(e);
    }
    return Ok{};
  }

  Status visit_operator(std::uint32_t code) {
    MERVANE_ASSIGN(const OperatorAction action, apply_operator(code, state_));
    switch (action) {
      case OperatorAction::None:
        return Ok{};
      case OperatorAction::Marker:
        return layout().marker(code);
      case OperatorAction::Characters:
        return layout().characters(code, static_cast<std::uint16_t>(8 * descriptor_y(code)));
      case OperatorAction::BitmappedRead: {
        // Values read through the bitmap never enter the history.
        MERVANE_ASSIGN(const HistoryEntry* h, state_.next_bitmap_element());
        if (h == nullptr) return Ok{};
        const CodedElement e{h->code, tables_.element(h->code),
                             NumericCoding{h->width, h->scale, h->reference}};
        if (descriptor_x(code) == 25) return layout().bitmapped(difference_coding(e));
        return layout().bitmapped(e);
      }
    }
    return Ok{};
  }

  // Reads the factor of a delayed replication, then walks the group as many times as it says.
  Status visit_replication(const Replication& r, unsigned depth) {
    std::uint64_t count = r.count;
    if (r.delayed()) {
      const ElementDefinition* d = tables_.element(r.factor);
      if (d == nullptr && !state_.local_width) return BufrError::element_not_found(r.factor);
      const CodedElement factor = coded_element(r.factor, d, state_);
      MERVANE_ASSIGN(count, layout().factor(factor));
      // A factor enters the history whatever its class, so a bitmap can point at it.
      state_.record(factor);
      if (repeats_data(r.factor)) return repeat(r, count, depth);
    }
    replication_begins(count);
    for (std::uint64_t k = 0; k < count; ++k) {
      MERVANE_TRY(layout().step());
      repetition_begins(k);
      MERVANE_TRY(descend(*this, tables_, r.group, depth + 1));
    }
    replication_ends();
    return Ok{};
  }

 protected:
  DescriptorWalk(const TableSet& tables, bool repeat_data)
      : tables_(tables), repeat_data_(repeat_data) {}

  // Whether `factor` repeats the data given once, rather than counting copies of them.
  bool repeats_data(std::uint32_t factor) const {
    return repeat_data_ && is_repetition_factor(factor);
  }

  const TableSet& tables_;
  ValueCodingState state_;

 private:
  Derived& layout() { return static_cast<Derived&>(*this); }

  // Walks the group `count` times over the one copy of its data, as if its descriptors and data
  // stood `count` times: each repetition is charged like a replication's, so a large factor
  // meets the value budget. Every repetition must read the bits the first one read.
  Status repeat(const Replication& r, std::uint64_t count, unsigned depth) {
    const std::uint64_t start = layout().position();
    std::uint64_t end = start;
    replication_begins(count);
    for (std::uint64_t k = 0; k < count; ++k) {
      MERVANE_TRY(layout().step());
      repetition_begins(k);
      layout().rewind(start);
      MERVANE_TRY(descend(*this, tables_, r.group, depth + 1));
      if (k == 0) {
        end = layout().position();
      } else if (layout().position() != end) {
        return BufrError::parse("data repeated by " + code6(r.factor) + " read " +
                                std::to_string(end - start) + " bits, then " +
                                std::to_string(layout().position() - start) + " bits");
      }
    }
    replication_ends();
    return Ok{};
  }

  // Named apart from the layout's own, which they call when it has them.
  void replication_begins(std::uint64_t count) {
    if constexpr (KeepsLevels<Derived>) layout().enter_replication(count);
  }
  void repetition_begins(std::uint64_t index) {
    if constexpr (KeepsLevels<Derived>) layout().repetition(index);
  }
  void replication_ends() {
    if constexpr (KeepsLevels<Derived>) layout().leave_replication();
  }

  const bool repeat_data_;
};

}  // namespace mervane

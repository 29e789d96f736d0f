#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "data/pod_array.hpp"
#include "descriptor/descriptor.hpp"
#include "error/result.hpp"
#include "tables/table_set.hpp"

namespace mervane {

// Width, scale and reference of an element under the operators in force (for a text, only the
// width, in bits). The width is kept wider than a table width so that an adjusted width past
// 65535 does not wrap.
struct NumericCoding {
  std::uint32_t width = 0;
  std::int64_t scale = 0;
  std::int64_t reference = 0;
};

// An element as it was read: its Table B entry (null for a local element that no table
// defines, read with the width a 206YYY announced) and its coding. A bitmapped read reads the
// element again with this coding, not with the operators in force when it comes.
struct CodedElement {
  std::uint32_t code = 0;
  const ElementDefinition* definition = nullptr;  // belongs to the tables, which outlive the decode
  NumericCoding coding;

  bool is_text() const { return definition != nullptr && definition->kind == ValueKind::Text; }
};

// An element of the history: its code and coding, without its Table B entry, which a bitmap
// looks up again when it reads the element: 24 bytes rather than 40, as a hostile subset holds
// hundreds of thousands.
struct HistoryEntry {
  std::uint32_t code = 0;
  std::uint32_t width = 0;
  std::int64_t scale = 0;
  std::int64_t reference = 0;
};

// What earlier descriptors have changed for the ones that follow: operator adjustments, the
// data-present bitmap and the history of elements it points into.
struct ValueCodingState {
  std::vector<std::uint8_t> bitmap;
  // As long as a subset's elements (a hostile one's hundreds of thousands): grown by realloc,
  // never held twice while it moves.
  PodArray<HistoryEntry> history;
  // The reference values defined by 203YYY, by element code: real messages define two or
  // three, a hostile one thousands, so a tree rather than a list searched at every read.
  std::map<std::uint32_t, std::int64_t> new_references;
  std::int64_t reference_multiplier = 1;
  std::size_t bitmap_cursor = 0;
  std::size_t bitmap_anchor = 0;
  // Where the bitmap that a 2XX000 announces will count back from, once its first 031031 comes.
  std::size_t announced_anchor = 0;
  std::uint64_t text_counter = 0;
  std::uint64_t text_column_counter = 0;
  std::optional<std::uint16_t> local_width;
  std::optional<std::uint16_t> text_width;
  std::int32_t width_delta = 0;
  std::int32_t scale_delta = 0;
  bool bitmap_recording = false;
  bool bitmap_announced = false;
  std::uint8_t associated_width = 0;
  // While not 0, element descriptors define new reference values of this many bits (203YYY).
  std::uint8_t new_reference_width = 0;

  // Back to the initial state, keeping the lists' storage for the next subset.
  void reset(std::uint64_t carried_text_counter);

  // The next history entry that the bitmap marks present, or nullptr when there is none. The
  // entry stays valid until the history grows.
  Result<const HistoryEntry*> next_bitmap_element();

  void record(const CodedElement& e) {
    history.push_back({e.code, e.coding.width, e.coding.scale, e.coding.reference});
  }

  // A 222000, 223000, 224000, 225000 or 232000: 031031 values may follow as its own bitmap.
  // A first bitmap refers to the elements before the operator; a later one to the same
  // elements as the bitmap before it, as the operators that follow a block of data all do.
  void announce_bitmap();

  // The first 031031 after announce_bitmap(): a new bitmap starts recording.
  void begin_announced_bitmap();

  // Appends one bitmap entry for a 031031 value (absent counts as nothing to append).
  void record_bitmap_entry(double number);

  // The reference value 203YYY defined for `code`, or nullptr.
  const std::int64_t* new_reference(std::uint32_t code) const {
    const auto found = new_references.find(code);
    return found == new_references.end() ? nullptr : &found->second;
  }
};

// What an operator descriptor does besides changing the state.
enum class OperatorAction : std::uint8_t { None, Marker, BitmappedRead, Characters };

// Applies the state changes of operator `code` (F = 2) and says what the walk must add: the
// marker does not depend on the state, so it may follow the changes. Operators that carry bits
// this decoder does not read fail rather than misalign every later value.
Result<OperatorAction> apply_operator(std::uint32_t code, ValueCodingState& state);

inline constexpr std::uint32_t kDataPresentIndicator = 31031;

}  // namespace mervane

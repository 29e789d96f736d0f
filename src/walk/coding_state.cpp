#include "walk/coding_state.hpp"

#include <string>

#include "descriptor/operators.hpp"

namespace mervane {

void ValueCodingState::reset(std::uint64_t carried_text_counter) {
  bitmap.clear();
  history.clear();
  new_references.clear();
  reference_multiplier = 1;
  bitmap_cursor = 0;
  bitmap_anchor = 0;
  announced_anchor = 0;
  text_counter = carried_text_counter;
  text_column_counter = 0;
  local_width.reset();
  text_width.reset();
  width_delta = 0;
  scale_delta = 0;
  bitmap_recording = false;
  bitmap_announced = false;
  associated_width = 0;
  new_reference_width = 0;
}

Result<const HistoryEntry*> ValueCodingState::next_bitmap_element() {
  const std::size_t length = bitmap.size();
  if (length == 0 || bitmap_cursor >= length) return nullptr;
  const std::size_t start = bitmap_anchor < length ? 0 : bitmap_anchor - length;
  std::size_t i = bitmap_cursor;
  while (i < length && bitmap[i] == 1)
    ++i;
  bitmap_cursor = i;
  if (i == length) return nullptr;
  bitmap_cursor = i + 1;
  const std::size_t k = start + i;
  if (k >= history.size())
    return BufrError::parse("bitmap reference is outside descriptor history");
  return &history[k];
}

void ValueCodingState::announce_bitmap() {
  announced_anchor = bitmap.empty() ? history.size() : bitmap_anchor;
  bitmap_announced = true;
}

void ValueCodingState::begin_announced_bitmap() {
  bitmap.clear();
  bitmap_cursor = 0;
  bitmap_anchor = announced_anchor;
  bitmap_recording = true;
  bitmap_announced = false;
}

void ValueCodingState::record_bitmap_entry(double number) {
  // NaN compares false both ways and ends up as 0.
  const double clamped = number > 255.0 ? 255.0 : (number > 0.0 ? number : 0.0);
  bitmap.push_back(static_cast<std::uint8_t>(clamped));
}

Result<OperatorAction> apply_operator(std::uint32_t code, ValueCodingState& state) {
  const std::uint32_t x = descriptor_x(code);
  const std::uint8_t y = descriptor_y(code);
  const OperatorInfo* info = find_operator(x);
  if (info == nullptr) return OperatorAction::None;
  if (holds(info->unsupported, y)) {
    return BufrError::parse("unsupported operator " + code6(code));
  }
  switch (x) {
    case 1:
      state.width_delta = y == 0 ? 0 : y - 128;
      break;
    case 2:
      state.scale_delta = y == 0 ? 0 : y - 128;
      break;
    case 3:
      // 203255 ends the definitions and keeps them; 203000 also drops them.
      state.new_reference_width = y == 255 ? 0 : y;
      if (y == 0) state.new_references.clear();
      break;
    case 4:
      state.associated_width = y;
      break;
    case 6:
      state.local_width = y;
      break;
    case 7:
      if (y == 0) {
        state.width_delta = 0;
        state.scale_delta = 0;
        state.reference_multiplier = 1;
      } else {
        state.scale_delta = y;
        state.width_delta = (10 * y + 2) / 3;
        std::uint64_t multiplier = 1;
        for (unsigned i = 0; i < y; ++i)
          multiplier *= 10;  // wraps past 10^19 by design
        state.reference_multiplier = static_cast<std::int64_t>(multiplier);
      }
      break;
    case 8:
      if (y == 0)
        state.text_width.reset();
      else
        state.text_width = static_cast<std::uint16_t>(8 * y);
      break;
    case 22:
    case 23:
    case 24:
    case 25:
    case 32:
      if (y == 0) state.announce_bitmap();
      break;
    case 35:
      if (y == 0) {
        state.bitmap_announced = false;
        state.bitmap.clear();
        state.bitmap_cursor = 0;
        state.bitmap_anchor = 0;
      }
      break;
    case 36:
      if (y == 0) {
        state.bitmap_recording = true;
        state.bitmap_announced = false;
        state.bitmap.clear();
        state.bitmap_cursor = 0;
        state.bitmap_anchor = state.history.size();
      }
      break;
    case 37:
      // The bitmap defined before is used again (or, for YYY != 0, none): no new one follows.
      state.bitmap_announced = false;
      state.bitmap_cursor = 0;
      if (y != 0) {
        state.bitmap.clear();
        state.bitmap_anchor = 0;
      }
      break;
    default:
      break;
  }
  if (holds(info->reads, y) && x == 5) return OperatorAction::Characters;
  if (holds(info->reads, y)) return OperatorAction::BitmappedRead;
  return holds(info->marker, y) ? OperatorAction::Marker : OperatorAction::None;
}

}  // namespace mervane

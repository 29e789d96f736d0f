/*
 * Turns the decoded values of chosen subsets into the text or JSON that `mervane dump` prints,
 * handing out a few values per call of next(). Each descriptor's definition, six-digit code, name,
 * unit and JSON fragments are worked out once into a Shape and reused for every later value with
 * that descriptor. For text, a whole subset is first rendered into one scratch buffer by
 * prepare_rows, so that the name and value columns can be padded to that subset's widest entries.
 * Rows are then written out in chunks. JSON values are written straight from the decode. The
 * cursor's position (subset, value, started) carries over between calls, so pieces must be
 * appended to the output in the order next() returns them.
 */
#include "dump/dump_cursor.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "descriptor/descriptor.hpp"
#include "dump/python_text.hpp"

namespace mervane {
namespace {

// The unit shown for character-insertion values, which have no table entry to take a unit from.
constexpr std::string_view kTextUnit = "CCITT IA5";
// Widths past which a column no longer grows.
constexpr std::size_t kNameColumn = 48;
// Longer names or values are not cut; pad() adds nothing for them, so only the later columns of
// those rows shift right.
constexpr std::size_t kValueColumn = 24;

// What a value is on the Python side: None, a text, an integer of its bits, a whole number of
// its scale, or a float.
enum class Held : std::uint8_t { None, Text, Unsigned, Whole, Real };

// Code and flag elements are the ones whose raw integer is shown together with a meaning from a
// code table.
bool is_coded(const ElementDefinition* d) {
  return d != nullptr && (d->kind == ValueKind::Code || d->kind == ValueKind::Flag);
}

bool is_flag(const ElementDefinition* d) {
  return d != nullptr && d->kind == ValueKind::Flag;
}

// Associated fields, markers, the characters of 205YYY and local elements that no table defines
// have no entry.
const ElementDefinition* definition_of(const TableSet& tables, std::uint32_t code) {
  // Anything that is not an element descriptor (F other than 0), and the associated-field code,
  // gets null without a table lookup.
  if (descriptor_f(code) != 0 || code == kAssociatedFieldCode) return nullptr;
  return tables.element(code);
}

// With no definition, only a character insertion can hold text, and an operator never holds a
// value. Any other number is shown as its raw bits. A value counts as Whole only when its scale is
// zero or negative and it is finite, so an infinite or NaN number with such a scale falls through
// to Real.
Held held_of(const DecodedValue& r, const ElementDefinition* d) {
  if (d == nullptr) {
    if (r.name == &kCharacterInsertionName) return r.has_text ? Held::Text : Held::None;
    if (r.name == &kOperatorName || !r.has_number) return Held::None;
    return Held::Unsigned;
  }
  if (d->kind == ValueKind::Text) return r.has_text ? Held::Text : Held::None;
  if (!r.has_number) return Held::None;
  if (is_coded(d)) return Held::Unsigned;
  if (r.scale <= 0 && std::isfinite(r.number)) return Held::Whole;
  return Held::Real;
}

// The value as str() writes it (a text quoted); nothing for None.
void append_held(std::string& out, Held held, const DecodedValue& r, const TextStore& texts) {
  switch (held) {
    case Held::None:
      break;
    case Held::Text:
      append_json_string(out, texts.get(r.text));
      break;
    case Held::Unsigned:
      append_unsigned(out, r.raw);
      break;
    case Held::Whole:
      append_whole(out, r.number, r.scale);
      break;
    case Held::Real:
      append_float(out, r.number);
      break;
  }
}

// The bits set in a flag value, numbered from 1 at the most significant, each through `put`.
template <class Put>
void each_set_bit(const DecodedValue& r, const ElementDefinition* d, Put put) {
  // The limit of 64 keeps the loop within the bits of `raw`. Example: width 4 and raw 0b1010 give
  // bits 1 and 3.
  if (!is_flag(d) || !r.has_number) return;
  const std::uint32_t width = d->width;
  for (std::uint32_t bit = 1; bit <= width && bit <= 64; ++bit) {
    if ((r.raw >> (width - bit)) & 1u) put(bit);
  }
}

// Value.meaning into `out`; false for None. A flag's is the meanings of its set bits, joined.
bool append_meaning(std::string& out, const DecodedValue& r, const ElementDefinition* d,
                    const TableSet& tables) {
  // Non-flag values, and flags with no number, use the meaning already attached to the decoded
  // value; a null pointer there means None.
  if (!is_flag(d) || !r.has_number) {
    if (r.meaning == nullptr) return false;
    append_utf8(out, *r.meaning);
    return true;
  }
  // A flag's meanings are looked up bit by bit. Bits the table lacks are skipped, and the result
  // is false when none was found, so the caller sees None rather than an empty string.
  const CodeTable* table = tables.code_table(r.descriptor);
  if (table == nullptr) return false;
  const std::size_t start = out.size();
  each_set_bit(r, d, [&](std::uint32_t bit) {
    const auto entry = table->find(bit);
    if (entry == table->end()) return;
    // The separator goes only between meanings that were actually found, which is why it is keyed
    // on output growth and not on the bit number.
    if (out.size() != start) out += "; ";
    append_utf8(out, entry->second);
  });
  return out.size() != start;
}

void append_bits(std::string& out, const DecodedValue& r, const ElementDefinition* d,
                 std::string_view separator) {
  bool first = true;
  each_set_bit(r, d, [&](std::uint32_t bit) {
    if (!first) out += separator;
    first = false;
    append_unsigned(out, bit);
  });
}

void pad(std::string& out, std::size_t width, std::size_t to) {
  if (width < to) out.append(to - width, ' ');
}

}  // namespace

DumpCursor::DumpCursor(const DecodedSubsets& decoded, const TableSet& tables, DumpForm form,
                       std::vector<std::size_t> subsets, std::size_t total)
    : decoded_(decoded),
      tables_(tables),
      form_(form),
      subsets_(std::move(subsets)),
      total_(total) {}

const DumpCursor::Shape& DumpCursor::shape_of(const DecodedValue& v) {
  // The descriptor is multiplied modulo 2^32 and its top 8 bits are kept, giving a slot 0..255
  // that matches kRecent. A collision just sends the lookup on to the map, which then overwrites
  // the slot.
  const Shape*& slot = recent_[(v.descriptor * 2654435761u) >> 24];
  if (slot != nullptr && slot->descriptor == v.descriptor) return *slot;
  // Map nodes do not move on insertion, so the pointers kept in recent_ and in Row stay valid as
  // more shapes are added.
  auto [it, added] = shapes_.try_emplace(v.descriptor);
  Shape& s = it->second;
  slot = &s;
  // A shape found in the map but not in the recent slot is already filled; it only needs to be
  // cached again.
  if (!added) return s;
  s.descriptor = v.descriptor;
  const ElementDefinition* d = definition_of(tables_, v.descriptor);
  s.definition = d;
  s.code.resize(6);
  // Writes the code right to left with leading zeros, e.g. descriptor 12101 becomes "012101".
  for (std::size_t i = 0, code = v.descriptor; i < 6; ++i, code /= 10) {
    s.code[5 - i] = static_cast<char>('0' + code % 10);
  }
  append_utf8(s.name, *v.name);
  s.name_width = code_points(s.name);
  if (d != nullptr) {
    append_utf8(s.unit, d->unit);
  } else if (v.name == &kCharacterInsertionName) {
    s.unit = kTextUnit;
  }
  s.coded = is_coded(d);
  s.flag = is_flag(d);
  // Units such as "Numeric" are left out after a number in text, since they add nothing.
  s.plain_unit = s.unit.empty() || s.unit == "Numeric" || s.unit == "NUMERIC";
  s.is_operator = s.name == "operator";
  s.json_head = "{\"descriptor\":\"" + s.code + "\",\"name\":";
  append_json_string(s.json_head, s.name);
  s.json_head += ",\"value\":";
  s.json_unit = ",\"unit\":";
  append_json_string(s.json_unit, s.unit);
  return s;
}

bool DumpCursor::next(std::string& out, std::size_t chunk) {
  // Returning false only once every subset is done lets a caller loop until false.
  if (at_subset_ >= subsets_.size()) return false;
  // Subsets of a few values each are gathered into one piece.
  for (std::size_t left = std::max<std::size_t>(chunk, 1);
       left > 0 && at_subset_ < subsets_.size();) {
    const std::size_t before = at_value_;
    const std::size_t subset = at_subset_;
    if (form_ == DumpForm::Text) {
      text_piece(out, left);
    } else {
      json_piece(out, left);
    }
    // Once a piece finishes its subset, at_subset_ has already moved on and at_value_ is back to
    // 0. The count written is then the rest of that subset. Example: chunk 100 and a 30-value
    // subset give 30, leaving 70 for the next subset.
    const std::size_t written =
        at_subset_ == subset ? at_value_ - before : decoded_.subset_size(subsets_[subset]) - before;
    // At least one is taken off each time, so an empty subset still uses budget and the loop
    // always ends.
    left -= std::min(left, std::max<std::size_t>(written, 1));
  }
  return true;
}

void DumpCursor::prepare_rows(std::size_t subset) {
  // Offsets in Row point into scratch_, so scratch_ and rows_ are rebuilt together for each subset
  // and are only valid until the next call.
  rows_.clear();
  scratch_.clear();
  name_width_ = shown_width_ = 0;
  const std::size_t size = decoded_.subset_size(subset);
  rows_.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    const DecodedValue& v = decoded_.at(subset, i);
    const Shape& s = shape_of(v);
    // The value's own entry, as Value computes it, beside the shape its descriptor's first
    // value gave.
    const ElementDefinition* d = s.definition;
    const Held held = held_of(v, d);
    const std::size_t shown = scratch_.size();
    std::size_t meaning = 0, meaning_size = 0;
    if (s.coded) {
      if (held == Held::None) {
        // A coded value with no number shows "missing" and gets no meaning column.
        scratch_ += "missing";
      } else {
        append_held(scratch_, held, v, decoded_.texts);
        if (s.flag) {
          scratch_ += " (bits set: ";
          const std::size_t bits = scratch_.size();
          append_bits(scratch_, v, d, ", ");
          // A flag value with no set bits reads "(bits set: none)".
          if (scratch_.size() == bits) scratch_ += "none";
          scratch_ += ')';
        }
      }
      const std::size_t shown_end = scratch_.size();
      if (held != Held::None) {
        meaning = scratch_.size();
        // A flag whose set bits have no entries leaves the meaning empty. Other coded values say
        // that the code is not in the table.
        if (!append_meaning(scratch_, v, d, tables_) && !s.flag) {
          scratch_ += "(not in the code table)";
        }
        meaning_size = scratch_.size() - meaning;
      }
      rows_.push_back({&s, shown, shown_end - shown, 0, meaning, meaning_size});
    } else {
      if (held == Held::None) {
        // An operator row with no value leaves the value column blank instead of printing
        // "missing".
        if (!s.is_operator) scratch_ += "missing";
      } else {
        append_held(scratch_, held, v, decoded_.texts);
        // Texts never get a unit appended; numbers do unless the unit is a plain one.
        if (held != Held::Text && !s.plain_unit) {
          scratch_ += ' ';
          scratch_ += s.unit;
        }
      }
      rows_.push_back({&s, shown, scratch_.size() - shown, 0, 0, 0});
    }
    Row& row = rows_.back();
    row.shown_width = code_points(std::string_view(scratch_).substr(row.shown, row.shown_size));
    name_width_ = std::max(name_width_, s.name_width);
    shown_width_ = std::max(shown_width_, row.shown_width);
  }
  // The maxima are taken over the uncapped widths and capped only afterwards, so one long entry
  // cannot widen a column beyond its cap.
  name_width_ = std::min(name_width_, kNameColumn);
  shown_width_ = std::min(shown_width_, kValueColumn);
}

void DumpCursor::text_piece(std::string& out, std::size_t chunk) {
  const std::size_t subset = subsets_[at_subset_];
  // The header and the row rendering happen only on the first piece of a subset; later pieces of
  // the same subset reuse rows_.
  if (!started_) {
    out += "subset ";
    append_unsigned(out, subset + 1);
    out += " of ";
    append_unsigned(out, total_);
    out += '\n';
    prepare_rows(subset);
    started_ = true;
  }
  const std::size_t end = std::min(rows_.size(), at_value_ + chunk);
  const std::string_view scratch = scratch_;
  for (; at_value_ < end; ++at_value_) {
    const Row& row = rows_[at_value_];
    const std::size_t line = out.size();
    out += "  ";
    out += row.shape->code;
    out += "  ";
    out += row.shape->name;
    pad(out, row.shape->name_width, name_width_);
    out += "  ";
    out += scratch.substr(row.shown, row.shown_size);
    pad(out, row.shown_width, shown_width_);
    out += "  ";
    out += scratch.substr(row.meaning, row.meaning_size);
    // Rows with an empty meaning, or short values, would otherwise end in padding spaces; these
    // are removed just as str.rstrip() would remove them.
    rstrip_from(out, line);
    out += '\n';
  }
  if (at_value_ >= rows_.size()) {
    ++at_subset_;
    at_value_ = 0;
    started_ = false;
  }
}

void DumpCursor::append_json(std::string& out, const DecodedValue& v) {
  const Shape& s = shape_of(v);
  const ElementDefinition* d = s.definition;
  out += s.json_head;
  const Held held = held_of(v, d);
  switch (held) {
    case Held::None:
      out += "null";
      break;
    case Held::Real:
      // JSON has no literal for inf or NaN, so a non-finite Real is written as a quoted string
      // such as "inf".
      if (!std::isfinite(v.number)) {
        out += '"';
        append_float(out, v.number);
        out += '"';
        break;
      }
      [[fallthrough]];
    // None is handled above, so the remaining kinds are written exactly as in text, with texts
    // quoted.
    default:
      append_held(out, held, v, decoded_.texts);
  }
  out += s.json_unit;
  if (s.coded) {
    out += ",\"code\":";
    // The raw bits are written as "code" even when the value itself is null.
    append_unsigned(out, v.raw);
    out += ",\"meaning\":";
    std::string meaning;
    if (append_meaning(meaning, v, d, tables_)) {
      append_json_string(out, meaning);
    } else {
      out += "null";
    }
    if (s.flag) {
      out += ",\"flags\":[";
      append_bits(out, v, d, ",");
      out += ']';
    }
  }
  out += '}';
}

void DumpCursor::json_piece(std::string& out, std::size_t chunk) {
  const std::size_t subset = subsets_[at_subset_];
  if (!started_) {
    // The comma goes between subset lists; the list of lists and its brackets are not written
    // here.
    if (at_subset_ != 0) out += ',';
    out += '[';
    started_ = true;
  }
  const std::size_t size = decoded_.subset_size(subset);
  const std::size_t end = std::min(size, at_value_ + chunk);
  for (; at_value_ < end; ++at_value_) {
    if (at_value_ != 0) out += ',';
    append_json(out, decoded_.at(subset, at_value_));
  }
  if (at_value_ >= size) {
    out += ']';
    ++at_subset_;
    at_value_ = 0;
    started_ = false;
  }
}

}  // namespace mervane

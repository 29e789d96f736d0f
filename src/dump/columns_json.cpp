#include "dump/columns_json.hpp"

#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "descriptor/descriptor.hpp"
#include "dump/python_text.hpp"

namespace mervane {
namespace {

constexpr std::uint32_t kMarkerFloor = 200000;

bool is_marker(std::uint32_t code) {
  return code >= kMarkerFloor && code < 300000;
}

std::string six_digits(std::uint32_t code) {
  std::string text(6, '0');
  for (std::size_t i = 0; i < 6; ++i, code /= 10)
    text[5 - i] = static_cast<char>('0' + code % 10);
  return text;
}

// The key and name that label a descriptor's values, and whether they are texts.
struct Described {
  std::string key;
  std::string name;
  bool text = false;
};

Described describe(const TableSet& tables, std::uint32_t code) {
  if (code == kAssociatedFieldCode) return {"associatedField", "associatedField", false};
  if (is_marker(code)) {
    const std::string label = "operator " + six_digits(code);
    return {label, label, false};
  }
  const ElementDefinition* d = tables.element(code);
  if (d == nullptr) return {six_digits(code), six_digits(code), false};
  Described found;
  append_utf8(found.key, d->abbreviation.empty() ? d->name : d->abbreviation);
  append_utf8(found.name, d->name);
  found.text = d->kind == ValueKind::Text;
  return found;
}

// The label a later occurrence's "#k" was added to, if `label` has one.
std::optional<std::string_view> first_label(std::string_view label) {
  const std::size_t mark = label.rfind('#');
  if (mark == std::string_view::npos || mark == 0 || mark + 1 >= label.size()) return {};
  if (label[mark + 1] < '1' || label[mark + 1] > '9') return {};
  for (char c : label.substr(mark + 1)) {
    if (c < '0' || c > '9') return {};
  }
  return label.substr(0, mark);
}

// A value of a column: a number (NaN for none) or a text.
struct Cell {
  double number;
  const DecodedValue* text;  // a text column's value, null when missing
};

bool same(const Cell& a, const Cell& b, bool text, const TextStore& texts) {
  if (!text) return (std::isnan(a.number) && std::isnan(b.number)) || a.number == b.number;
  if (a.text == nullptr || b.text == nullptr) return a.text == b.text;
  const std::string_view x = texts.get(a.text->text), y = texts.get(b.text->text);
  if (x == y) return true;
  // Different bytes may still be one text once what is not UTF-8 is replaced.
  std::string lossy_x, lossy_y;
  append_utf8(lossy_x, x);
  append_utf8(lossy_y, y);
  return lossy_x == lossy_y;
}

// A number as the JSON of the Python value: whole numbers as integers, infinities as text.
void append_cell(std::string& out, const Cell& c, bool text, const TextStore& texts) {
  if (text) {
    if (c.text == nullptr) {
      out += "null";
    } else {
      append_json_string(out, texts.get(c.text->text));
    }
    return;
  }
  const double x = c.number;
  if (std::isnan(x)) {
    out += "null";
  } else if (std::isinf(x)) {
    out += x < 0 ? "\"-inf\"" : "\"inf\"";
  } else if (std::trunc(x) == x) {
    append_whole(out, x, 0);
  } else {
    append_float(out, x);
  }
}

}  // namespace

namespace {

// One member of the object: its label, and where its values are: a column of the grid, or the
// values of subsets that hold it (in subset order) when the subsets differ in structure.
struct Column {
  std::string label;
  bool text = false;
  std::size_t grid_column = 0;
  std::vector<std::pair<std::size_t, const DecodedValue*>> held;
};

bool is_grid(const DecodedSubsets& decoded) {
  if (decoded.column_major) return true;
  const std::size_t columns = decoded.subset_size(0);
  for (std::size_t s = 1; s < decoded.subsets; ++s) {
    if (decoded.subset_size(s) != columns) return false;
    for (std::size_t c = 0; c < columns; ++c) {
      if (decoded.at(s, c).descriptor != decoded.at(0, c).descriptor) return false;
    }
  }
  return true;
}

Cell cell_of(const DecodedValue* v, bool text) {
  if (v == nullptr) return {std::nan(""), nullptr};
  if (text) return {0.0, v->has_text ? v : nullptr};
  return {v->has_number ? v->number : std::nan(""), nullptr};
}

}  // namespace

std::optional<std::string> columns_json(const DecodedSubsets& decoded, const TableSet& tables,
                                        std::span<const std::uint32_t> expanded, std::size_t first,
                                        std::size_t count) {
  const std::size_t subsets = decoded.subsets;
  if (subsets == 0 || first > subsets || count > subsets - first) return {};

  std::unordered_map<std::uint32_t, Described> described;
  const auto describe_once = [&](std::uint32_t code) -> const Described& {
    auto it = described.find(code);
    if (it == described.end()) it = described.emplace(code, describe(tables, code)).first;
    return it->second;
  };
  // The JSON of each label's descriptor, name and unit, the first element giving it.
  std::unordered_map<std::string, std::string> fields;
  std::unordered_set<std::uint32_t> seen_codes;
  for (std::uint32_t code : expanded) {
    if (code >= 100000 || !seen_codes.insert(code).second) continue;
    const Described& d = describe_once(code);
    if (fields.contains(d.key)) continue;
    const ElementDefinition* element = tables.element(code);
    std::string json = "\"descriptor\":\"" + six_digits(code) + "\",\"name\":";
    append_json_string(json, d.name);
    json += ",\"unit\":";
    append_json_string(json, element != nullptr ? std::string_view(element->unit) : "");
    fields.emplace(d.key, std::move(json));
  }

  // Columns in the order their labels are first met; the k-th occurrence of a key in a subset
  // is labelled "key#k", and a label met again is the same column.
  std::vector<Column> columns;
  std::unordered_map<std::string, std::size_t> column_of;
  std::unordered_map<std::string, std::size_t> occurrences;
  const auto column_for = [&](const Described& d) -> Column& {
    const std::size_t n = ++occurrences[d.key];
    std::string label = d.key;
    if (n > 1) {
      label += '#';
      append_unsigned(label, n);
    }
    const auto [at, added] = column_of.try_emplace(label, columns.size());
    if (added) columns.push_back({std::move(label), d.text, 0, {}});
    return columns[at->second];
  };
  const bool grid = is_grid(decoded);
  for (std::size_t s = 0; s < (grid ? 1 : subsets); ++s) {
    occurrences.clear();
    for (std::size_t c = 0; c < decoded.subset_size(s); ++c) {
      const DecodedValue& v = decoded.at(s, c);
      if (is_marker(v.descriptor)) continue;
      const Described& d = describe_once(v.descriptor);
      Column& column = column_for(d);
      if (column.text != d.text) return {};  // texts and numbers in one column: not ours
      if (grid) {
        // Of two columns under one label, the later's values are those written.
        column.grid_column = c;
      } else if (!column.held.empty() && column.held.back().first == s) {
        column.held.back().second = &v;
      } else {
        column.held.emplace_back(s, &v);
      }
    }
  }

  std::string out = "{";
  std::vector<Cell> cells;
  for (const Column& column : columns) {
    cells.clear();
    if (grid) {
      for (std::size_t s = first; s < first + count; ++s) {
        cells.push_back(cell_of(&decoded.at(s, column.grid_column), column.text));
      }
    } else {
      auto held = column.held.begin();
      for (std::size_t s = first; s < first + count; ++s) {
        while (held != column.held.end() && held->first < s)
          ++held;
        const bool here = held != column.held.end() && held->first == s;
        cells.push_back(cell_of(here ? held->second : nullptr, column.text));
      }
    }
    if (out.size() > 1) out += ',';
    append_json_string(out, column.label);
    out += ":{";
    auto field = fields.find(column.label);
    if (field == fields.end()) {
      if (const auto before = first_label(column.label)) field = fields.find(std::string(*before));
    }
    if (field != fields.end()) {
      out += field->second;
      out += ',';
    }
    bool all_same = !cells.empty();
    for (std::size_t i = 1; i < cells.size() && all_same; ++i) {
      all_same = same(cells[0], cells[i], column.text, decoded.texts);
    }
    if (all_same) {
      out += "\"value\":";
      append_cell(out, cells[0], column.text, decoded.texts);
    } else {
      out += "\"values\":[";
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i != 0) out += ',';
        append_cell(out, cells[i], column.text, decoded.texts);
      }
      out += ']';
    }
    out += '}';
  }
  out += '}';
  return out;
}

}  // namespace mervane

#include "write/decoded_values.hpp"

#include <algorithm>

#include "descriptor/descriptor.hpp"

namespace mervane {

WriteValue write_value_of(const DecodedValue& v, const TextStore& texts, const TableSet& tables) {
  WriteValue w;
  w.descriptor = v.descriptor;
  if (v.name == &kOperatorName) return w;
  const ElementDefinition* d = nullptr;
  if (descriptor_f(v.descriptor) == 0 && v.descriptor != kAssociatedFieldCode) {
    d = tables.element(v.descriptor);
  }
  if (v.name == &kCharacterInsertionName || (d != nullptr && d->kind == ValueKind::Text)) {
    w.is_text = true;
    const auto text = v.raw_text(texts);
    w.text_missing = !text;
    if (text) w.text = *text;
    return w;
  }
  if (v.has_number) w.number = v.number;
  return w;
}

std::vector<std::vector<WriteValue>> write_values_of(const DecodedSubsets& decoded,
                                                     const TableSet& tables) {
  using Defined = DecodedSubsets::DefinedReference;
  std::vector<std::vector<WriteValue>> subsets(decoded.subsets);
  // The new reference values are in the order they were read: subset by subset, each subset's
  // by position.
  auto reference = decoded.new_references.begin();
  for (std::size_t k = 0; k < decoded.subsets; ++k) {
    if (decoded.column_major) reference = decoded.new_references.begin();
    const std::size_t size = decoded.subset_size(k);
    subsets[k].reserve(size);
    for (std::size_t i = 0; i <= size; ++i) {
      for (; reference != decoded.new_references.end() && reference->position == i &&
             (reference->subset == k || reference->subset == Defined::kEverySubset);
           ++reference) {
        WriteValue w;
        w.descriptor = reference->code;
        w.number = static_cast<double>(reference->value);
        w.new_reference = true;
        subsets[k].push_back(w);
      }
      if (i < size) subsets[k].push_back(write_value_of(decoded.at(k, i), decoded.texts, tables));
    }
  }
  return subsets;
}

namespace {

// The text of value `index` of `decoded`, if it has one: the texts are kept in the order of
// their values.
const DecodedArrays::Text* text_at(const DecodedArrays& decoded, std::uint64_t index) {
  const auto found =
      std::lower_bound(decoded.texts.begin(), decoded.texts.end(), index,
                       [](const DecodedArrays::Text& t, std::uint64_t i) { return t.index < i; });
  return found != decoded.texts.end() && found->index == index ? &*found : nullptr;
}

void set_text(WriteValue& w, const DecodedArrays& decoded, const DecodedArrays::Text& t) {
  w.is_text = true;
  w.text = decoded.text_store.get(t.ref);
}

// A new reference value as the writer takes it back.
WriteValue reference_value(const DecodedSubsets::DefinedReference& r) {
  WriteValue w;
  w.descriptor = r.code;
  w.number = static_cast<double>(r.value);
  w.new_reference = true;
  return w;
}

}  // namespace

DecodedRows write_rows_of(const DecodedArrays& decoded) {
  using Defined = DecodedSubsets::DefinedReference;
  DecodedRows rows;
  const std::size_t size = decoded.values.size();
  rows.values.reserve(size + decoded.new_references.size());
  std::vector<std::size_t> starts;
  starts.reserve(decoded.subsets + 1);
  // The new reference values are in the order they were read: subset by subset, each subset's
  // by position, each before the value at its position.
  auto reference = decoded.new_references.begin();
  auto text = decoded.texts.begin();  // in the order of their values
  for (std::size_t k = 0; k < decoded.subsets; ++k) {
    starts.push_back(rows.values.size());
    const std::size_t start = decoded.subset_starts[k];
    const std::size_t end = k + 1 < decoded.subsets ? decoded.subset_starts[k + 1] : size;
    for (std::size_t i = start; i <= end; ++i) {
      for (; reference != decoded.new_references.end() && reference->position == i - start &&
             (reference->subset == k || reference->subset == Defined::kEverySubset);
           ++reference) {
        rows.values.push_back(reference_value(*reference));
      }
      if (i == end) break;
      WriteValue& w = rows.values.emplace_back();
      w.number = decoded.values[i];
      w.descriptor = decoded.descriptors[i];
      if (text != decoded.texts.end() && text->index == i) set_text(w, decoded, *text++);
    }
  }
  starts.push_back(rows.values.size());
  rows.subsets.reserve(decoded.subsets);
  for (std::size_t k = 0; k < decoded.subsets; ++k)
    rows.subsets.emplace_back(rows.values.data() + starts[k], starts[k + 1] - starts[k]);
  return rows;
}

namespace {

// The row every subset of a column-major decode shares: each column's descriptor, with the new
// reference values before the columns they were read before; `columns` the column of each
// entry (none for a reference).
std::vector<WriteValue> column_shape(const DecodedArrays& decoded,
                                     std::vector<std::size_t>& columns) {
  std::vector<WriteValue> shape;
  shape.reserve(decoded.columns + decoded.new_references.size());
  auto reference = decoded.new_references.begin();
  for (std::size_t i = 0; i <= decoded.columns; ++i) {
    for (; reference != decoded.new_references.end() && reference->position == i; ++reference) {
      shape.push_back(reference_value(*reference));
      columns.push_back(SIZE_MAX);
    }
    if (i == decoded.columns) break;
    shape.emplace_back().descriptor = decoded.descriptors[i];
    columns.push_back(i);
  }
  return shape;
}

}  // namespace

DecodedColumns::DecodedColumns(const DecodedArrays& decoded, std::span<const std::size_t> chosen)
    : decoded_(decoded),
      chosen_(chosen),
      count_(chosen.empty() ? decoded.subsets : chosen.size()),
      shape_(column_shape(decoded, columns_)),
      cursor_(shape_, 1),
      texts_(decoded.columns) {
  for (const DecodedArrays::Text& t : decoded.texts) {
    if (decoded.subsets != 0) texts_[static_cast<std::size_t>(t.index / decoded.subsets)] = 1;
  }
}

Status DecodedColumns::take(std::uint32_t code) {
  MERVANE_ASSIGN(const WriteValue* v, cursor_.next(code));
  // next() gives no new reference value, so this is a column's.
  column_ = columns_[static_cast<std::size_t>(v - shape_.data())];
  return Ok{};
}

WriteValue DecodedColumns::value(std::size_t k) const {
  WriteValue w;
  w.descriptor = decoded_.descriptors[column_];
  const std::size_t i = index(k);
  w.number = decoded_.values[i];
  if (texts_[column_] != 0) {
    if (const DecodedArrays::Text* t = text_at(decoded_, i)) set_text(w, decoded_, *t);
  }
  return w;
}

const double* DecodedColumns::numbers(std::span<double> scratch) const {
  if (texts_[column_] != 0) return nullptr;
  const double* column = decoded_.values.data() + column_ * decoded_.subsets;
  if (chosen_.empty()) return column;
  for (std::size_t k = 0; k < count_; ++k)
    scratch[k] = column[chosen_[k]];
  return scratch.data();
}

}  // namespace mervane

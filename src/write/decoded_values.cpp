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

}  // namespace

DecodedRows write_rows_of(const DecodedArrays& decoded) {
  DecodedRows rows;
  const std::size_t size = decoded.values.size();
  rows.values.resize(size);
  for (std::size_t i = 0; i < size; ++i) {
    rows.values[i].number = decoded.values[i];
    rows.values[i].descriptor = decoded.descriptors[i];
  }
  for (const DecodedArrays::Text& t : decoded.texts)
    set_text(rows.values[t.index], decoded, t);
  rows.subsets.reserve(decoded.subsets);
  for (std::size_t k = 0; k < decoded.subsets; ++k) {
    const std::size_t start = decoded.subset_starts[k];
    const std::size_t end = k + 1 < decoded.subsets ? decoded.subset_starts[k + 1] : size;
    rows.subsets.emplace_back(rows.values.data() + start, end - start);
  }
  return rows;
}

namespace {

std::vector<WriteValue> column_shape(const DecodedArrays& decoded) {
  std::vector<WriteValue> shape(decoded.columns);
  for (std::size_t i = 0; i < decoded.columns; ++i)
    shape[i].descriptor = decoded.descriptors[i];
  return shape;
}

}  // namespace

DecodedColumns::DecodedColumns(const DecodedArrays& decoded, std::span<const std::size_t> chosen)
    : decoded_(decoded),
      chosen_(chosen),
      count_(chosen.empty() ? decoded.subsets : chosen.size()),
      shape_(column_shape(decoded)),
      cursor_(shape_, 1),
      texts_(decoded.columns) {
  for (const DecodedArrays::Text& t : decoded.texts) {
    if (decoded.subsets != 0) texts_[static_cast<std::size_t>(t.index / decoded.subsets)] = 1;
  }
}

Status DecodedColumns::take(std::uint32_t code) {
  MERVANE_ASSIGN(const WriteValue* v, cursor_.next(code));
  column_ = static_cast<std::size_t>(v - shape_.data());
  return Ok{};
}

WriteValue DecodedColumns::value(std::size_t k) const {
  WriteValue w = shape_[column_];
  const std::size_t i = index(k);
  w.number = decoded_.values[i];
  if (texts_[column_] != 0) {
    if (const DecodedArrays::Text* t = text_at(decoded_, i)) set_text(w, decoded_, *t);
  }
  return w;
}

bool DecodedColumns::numbers(std::span<double> out) const {
  if (texts_[column_] != 0) return false;
  const double* column = decoded_.values.data() + column_ * decoded_.subsets;
  if (chosen_.empty()) {
    std::copy(column, column + count_, out.begin());
    return true;
  }
  for (std::size_t k = 0; k < count_; ++k)
    out[k] = column[chosen_[k]];
  return true;
}

}  // namespace mervane

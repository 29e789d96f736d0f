#include "write/decoded_values.hpp"

#include <limits>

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
  std::vector<std::vector<WriteValue>> subsets(decoded.subsets);
  for (std::size_t k = 0; k < decoded.subsets; ++k) {
    const std::size_t size = decoded.subset_size(k);
    subsets[k].reserve(size);
    for (std::size_t i = 0; i < size; ++i)
      subsets[k].push_back(write_value_of(decoded.at(k, i), decoded.texts, tables));
  }
  return subsets;
}

namespace {

std::vector<WriteValue> column_shape(const DecodedSubsets& decoded) {
  std::vector<WriteValue> shape(decoded.columns);
  for (std::size_t i = 0; i < decoded.columns && decoded.subsets != 0; ++i)
    shape[i].descriptor = decoded.values[i * decoded.subsets].descriptor;
  return shape;
}

}  // namespace

DecodedColumns::DecodedColumns(const DecodedSubsets& decoded, const TableSet& tables,
                               std::span<const std::size_t> chosen)
    : decoded_(decoded),
      tables_(tables),
      chosen_(chosen),
      count_(chosen.empty() ? decoded.subsets : chosen.size()),
      shape_(column_shape(decoded)),
      cursor_(shape_, 1) {}

Status DecodedColumns::take(std::uint32_t code) {
  MERVANE_ASSIGN(const WriteValue* v, cursor_.next(code));
  column_ = static_cast<std::size_t>(v - shape_.data());
  return Ok{};
}

WriteValue DecodedColumns::value(std::size_t k) const {
  return write_value_of(at(k), decoded_.texts, tables_);
}

bool DecodedColumns::numbers(std::span<double> out) const {
  for (std::size_t k = 0; k < count_; ++k) {
    const DecodedValue& v = at(k);
    // As write_value_of takes it back: a text goes value by value.
    if (v.has_text || v.name == &kCharacterInsertionName) return false;
    out[k] = v.has_number && v.name != &kOperatorName ? v.number
                                                      : std::numeric_limits<double>::quiet_NaN();
  }
  return true;
}

}  // namespace mervane

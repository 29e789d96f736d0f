#include "write/decoded_values.hpp"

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

}  // namespace mervane

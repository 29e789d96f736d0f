#include <string>

#include "api/api.hpp"
#include "text/utf8.hpp"

namespace mervane::api {
namespace {

// "[1, 2, 3]": codes unpadded, as lists show them.
std::string code_list(const std::vector<std::uint32_t>& codes) {
  std::string out = "[";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i != 0) out += ", ";
    out += std::to_string(codes[i]);
  }
  return out + "]";
}

}  // namespace

std::string repr(const BufrMessage& m) {
  return "BufrMessage(edition=" + std::to_string(m.edition) +
         ", length=" + std::to_string(m.total_length) +
         ", subsets=" + std::to_string(m.number_of_subsets) +
         ", descriptors=" + code_list(m.unexpanded_descriptors) + ")";
}

std::string repr(const DecodedValue& value, const TextStore& texts) {
  return value_repr(value, texts);
}

std::string repr(const Descriptor& descriptor) {
  return "Descriptor(" + code6(descriptor.fxy()) + ")";
}

std::string repr(const ElementDefinition& element) {
  return "ElementDefinition(" + code6(element.code) + ", name=" + debug_quote(element.name) + ")";
}

std::string repr(const SequenceDefinition& sequence) {
  return "SequenceDefinition(" + code6(sequence.code) + ", members=" + code_list(sequence.members) +
         ")";
}

std::string repr(const TableSet& tables) {
  return "TableSet(elements=" + std::to_string(tables.elements.size()) +
         ", sequences=" + std::to_string(tables.sequences.size()) + ")";
}

}  // namespace mervane::api

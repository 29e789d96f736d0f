#include "tables/table_set.hpp"

namespace mervane {
namespace {

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool contains_folded(std::string_view text, std::string_view upper) {
  for (std::size_t i = 0; i + upper.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < upper.size() && ascii_upper(text[i + k]) == upper[k])
      ++k;
    if (k == upper.size()) return true;
  }
  return false;
}

}  // namespace

const char* kind_name(ValueKind kind) {
  switch (kind) {
    case ValueKind::Number:
      return "number";
    case ValueKind::Code:
      return "code";
    case ValueKind::Flag:
      return "flag";
    case ValueKind::Text:
      return "text";
  }
  return "";
}

ValueKind value_kind(std::string_view unit) {
  if (unit == "CCITT IA5") return ValueKind::Text;
  if (contains_folded(unit, "FLAG TABLE")) return ValueKind::Flag;
  if (contains_folded(unit, "CODE TABLE")) return ValueKind::Code;
  return ValueKind::Number;
}

}  // namespace mervane

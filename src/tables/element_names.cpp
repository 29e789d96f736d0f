#include "tables/element_names.hpp"

#include <algorithm>

#include "descriptor/descriptor.hpp"

namespace mervane {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}

char lower(char c) {
  return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string key_from_name(std::string_view name) {
  std::string key;
  bool first = true;
  std::size_t i = 0;
  while (i < name.size()) {
    if (!is_ascii_alnum(name[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < name.size() && is_ascii_alnum(name[end]))
      ++end;
    const std::string_view word = name.substr(i, end - i);
    if (first) {
      // A word all in capitals is lowered whole ("WMO" -> "wmo"), else only its first letter.
      const bool all_upper =
          std::none_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; }) &&
          std::any_of(word.begin(), word.end(), is_upper);
      for (std::size_t k = 0; k < word.size(); ++k)
        key += (all_upper || k == 0) ? lower(word[k]) : word[k];
      first = false;
    } else {
      key += upper(word[0]);
      key.append(word.substr(1));
    }
    i = end;
  }
  return key.empty() ? std::string("element") : key;
}

void name_elements(TableSet& set, std::span<const ElementName> names) {
  for (auto& [code, element] : set.elements) {
    const auto it =
        !is_wmo_descriptor(code)
            ? names.end()
            : std::lower_bound(names.begin(), names.end(), code,
                               [](const ElementName& n, std::uint32_t c) { return n.code < c; });
    if (it != names.end() && it->code == code) {
      element.abbreviation = it->key;
      element.name = it->name;
    } else if (element.abbreviation.empty()) {
      element.abbreviation = key_from_name(element.name);
    }
  }
}

}  // namespace mervane

#include <utility>

#include "api/api.hpp"

namespace mervane::api {

DumpCursor dump_cursor(const DecodedSubsets& decoded, const TableSet& tables, DumpForm form,
                       std::vector<std::size_t> subsets, std::size_t total) {
  return DumpCursor(decoded, tables, form, std::move(subsets), total);
}

std::optional<std::string> dump_columns(const DecodedSubsets& decoded, const TableSet& tables,
                                        std::span<const std::uint32_t> unexpanded,
                                        std::size_t first, std::size_t count) {
  // Descriptors that do not expand give no column its descriptor, name and unit.
  auto expanded = expand(tables, unexpanded);
  const std::vector<std::uint32_t> none;
  return columns_json(decoded, tables, expanded ? expanded.value() : none, first, count);
}

}  // namespace mervane::api

#include <utility>

#include "api/api.hpp"

namespace mervane::api {

DumpCursor dump_cursor(const DecodedSubsets& decoded, const TableSet& tables, DumpForm form,
                       std::vector<std::size_t> subsets, std::size_t total) {
  return DumpCursor(decoded, tables, form, std::move(subsets), total);
}

}  // namespace mervane::api

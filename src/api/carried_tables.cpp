#include "tables/carried_tables.hpp"
#include "api/api.hpp"

namespace mervane::api {

Result<CarriedTables> carried_tables(const BufrMessage& parsed, Bytes message,
                                     const TableSet& tables, DecodeLimits limits) {
  MERVANE_ASSIGN(const DecodedSubsets decoded, decode_parsed(parsed, message, tables, limits));
  return read_carried_tables(decoded);
}

Result<std::shared_ptr<const TableSet>> lay_over(const TableSet& base,
                                                 std::span<const ElementDefinition> elements,
                                                 std::span<const SequenceDefinition> sequences) {
  MERVANE_ASSIGN(TableSet set, mervane::lay_over(base, elements, sequences));
  return std::shared_ptr<const TableSet>(std::make_shared<TableSet>(std::move(set)));
}

}  // namespace mervane::api

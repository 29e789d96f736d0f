#include "api/api.hpp"
#include "io/file.hpp"
#include "tables/eccodes_loader.hpp"
#include "tables/expand.hpp"
#include "tables/wmo_csv_loader.hpp"

namespace mervane::api {

TableKey table_key(const BufrMessage& message) {
  return {message.master_table_number, message.master_tables_version_number,
          message.local_tables_version_number, message.originating_centre,
          message.originating_subcentre};
}

Result<TableSet> load_table_dir(std::string_view dir) {
  MERVANE_ASSIGN(const auto path, path_from_text(dir));
  return from_eccodes_dir(path);
}

Result<TableSet> load_definitions(std::string_view root, const BufrMessage& message) {
  MERVANE_ASSIGN(const auto path, path_from_text(root));
  return from_eccodes_definitions(path, table_key(message));
}

Result<TableSet> load_bufr4_csv(std::string_view dir) {
  MERVANE_ASSIGN(const auto path, path_from_text(dir));
  return from_bufr4_45(path);
}

Result<std::vector<std::uint32_t>> expand(const TableSet& tables,
                                          std::span<const std::uint32_t> codes) {
  return mervane::expand(tables, codes);
}

Result<std::vector<std::uint32_t>> expand_with_table_dir(std::string_view dir,
                                                         std::span<const std::uint32_t> codes) {
  MERVANE_ASSIGN(const TableSet tables, load_table_dir(dir));
  return mervane::expand(tables, codes);
}

}  // namespace mervane::api

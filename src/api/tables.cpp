/*
 * Thin entry points that turn caller text into file system paths and pass them to the table
 * loaders, plus helpers that describe and expand descriptors. Each loader converts its text
 * through path_from_text first, so a path error returns before any table is read. load_definitions
 * builds the table key from the message header the same way table_key does. expand_with_table_dir
 * loads a table set on each call and expands with it.
 */
#include "api/api.hpp"
#include "descriptor/descriptor.hpp"
#include "descriptor/operators.hpp"
#include "io/file.hpp"
#include "tables/eccodes_loader.hpp"
#include "tables/wmo_csv_loader.hpp"
#include "walk/expand.hpp"

namespace mervane::api {

TableKey table_key(const BufrMessage& message) {
  // The fields are braced in TableKey's member order: master table number, master version, local
  // version, centre, subcentre.
  return {message.master_table_number, message.master_tables_version_number,
          message.local_tables_version_number, message.originating_centre,
          message.originating_subcentre};
}

Result<TableSet> load_table_dir(std::string_view dir) {
  MERVANE_ASSIGN(const auto path, path_from_text(dir));
  return from_eccodes_dir(path);
}

Result<TableSet> load_table_layers(std::string_view master,
                                   std::span<const std::string_view> locals) {
  MERVANE_ASSIGN(const auto master_path, path_from_text(master));
  std::vector<std::filesystem::path> local_paths;
  local_paths.reserve(locals.size());
  // The first local path that fails to convert returns its error; the rest keep the caller's order
  // for from_eccodes_layers.
  for (std::string_view local : locals) {
    MERVANE_ASSIGN(auto path, path_from_text(local));
    local_paths.push_back(std::move(path));
  }
  return from_eccodes_layers(master_path, local_paths);
}

Result<TableSet> load_definitions(std::string_view root, const BufrMessage& message) {
  MERVANE_ASSIGN(const auto path, path_from_text(root));
  return from_eccodes_definitions(path, table_key(message));
}

Result<TableSet> load_bufr4_csv(std::string_view dir) {
  MERVANE_ASSIGN(const auto path, path_from_text(dir));
  return from_bufr4_45(path);
}

std::optional<OperatorText> describe_operator(std::uint32_t code) {
  // The operator is looked up by X before F is checked, and is used only when F is 2: a code with
  // another F gives nullopt even if its X names an operator.
  const OperatorInfo* op = find_operator(descriptor_x(code));
  if (descriptor_f(code) != 2 || op == nullptr) return std::nullopt;
  return OperatorText{std::string(op->name), std::string(op->operand), operator_meaning(code)};
}

Result<std::vector<std::uint32_t>> expand(const TableSet& tables,
                                          std::span<const std::uint32_t> codes) {
  return mervane::expand(tables, codes);
}

Result<std::vector<std::uint32_t>> expand_with_table_dir(std::string_view dir,
                                                         std::span<const std::uint32_t> codes) {
  // The table set lives only for this call and is dropped after the expansion.
  MERVANE_ASSIGN(const TableSet tables, load_table_dir(dir));
  return mervane::expand(tables, codes);
}

}  // namespace mervane::api

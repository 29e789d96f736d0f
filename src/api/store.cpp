#include <memory>

#include "api/api.hpp"
#include "io/file.hpp"

namespace mervane::api {

Result<std::shared_ptr<const TableStore>> open_store(std::string_view path) {
  MERVANE_ASSIGN(const auto file, path_from_text(path));
  return open_shared_store(file);
}

Result<std::vector<std::uint8_t>> store_versions(std::string_view path, std::uint8_t master_table) {
  MERVANE_ASSIGN(const auto store, open_store(path));
  return store->master_versions(master_table);
}

Result<TableSet> load_store(std::string_view path, const TableKey& key, bool with_local) {
  MERVANE_ASSIGN(const auto store, open_store(path));
  return store->load(key, with_local);
}

Result<std::vector<LocalSetKey>> store_local_sets(std::string_view path) {
  MERVANE_ASSIGN(const auto store, open_store(path));
  return store->local_sets();
}

Result<std::vector<ElementName>> store_names(std::string_view path) {
  MERVANE_ASSIGN(const auto store, open_store(path));
  return store->names();
}

}  // namespace mervane::api

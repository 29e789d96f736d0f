#include "api/api.hpp"
#include "io/file.hpp"
#include "tables/bufrdc_loader.hpp"

namespace mervane::api {

bool is_bufrdc_dir(std::string_view path) {
  auto dir = path_from_text(path);
  return dir && mervane::is_bufrdc_dir(dir.value());
}

Result<TableSet> load_bufrdc(std::string_view dir, const TableKey& key) {
  MERVANE_ASSIGN(const auto path, path_from_text(dir));
  return from_bufrdc_dir(path, key);
}

Result<TableSet> load_bufrdc_local(std::string_view dir, const TableKey& key) {
  MERVANE_ASSIGN(const auto path, path_from_text(dir));
  return from_bufrdc_dir_local(path, key);
}

}  // namespace mervane::api

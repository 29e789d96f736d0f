#include "io/stamped_cache.hpp"
#include "tables/store_loader.hpp"

namespace mervane {

Result<std::shared_ptr<const TableStore>> open_shared_store(const std::filesystem::path& path) {
  // Opened stores by the path asked for; a store is opened again once its file has changed.
  static StampedCache<TableStore> opened(4);
  return opened.get(path.string(), [&] { return TableStore::open(path); });
}

}  // namespace mervane

#include <list>
#include <memory>
#include <mutex>
#include <utility>

#include "api/api.hpp"
#include "io/file.hpp"
#include "io/stamps.hpp"

namespace mervane::api {
namespace {

// Opened stores by the path asked for; a store is opened again once its file has changed.
struct OpenStore {
  std::string path;
  std::shared_ptr<const TableStore> store;
  std::shared_ptr<const StampLog> stamps;
};

constexpr std::size_t kKept = 4;
std::mutex guard;
std::list<OpenStore> opened;  // most recently used first

}  // namespace

Result<std::shared_ptr<const TableStore>> open_store(std::string_view path) {
  const std::string key(path);
  std::shared_ptr<const TableStore> found;
  std::shared_ptr<const StampLog> stamps;
  {
    const std::lock_guard lock(guard);
    for (auto it = opened.begin(); it != opened.end(); ++it) {
      if (it->path != key) continue;
      opened.splice(opened.begin(), opened, it);
      found = it->store;
      stamps = it->stamps;
      break;
    }
  }
  // The file system is checked outside the lock: other calls need not wait for it.
  if (found && stamps->unchanged()) return found;

  MERVANE_ASSIGN(const auto file, path_from_text(path));
  auto log = std::make_shared<StampLog>();
  Result<TableStore> read = [&] {
    const StampRecorder recorder(*log);
    return TableStore::open(file);
  }();
  if (!read) return std::move(read).error();
  auto store = std::make_shared<const TableStore>(std::move(read).value());
  const std::lock_guard lock(guard);
  opened.remove_if([&](const OpenStore& o) { return o.path == key; });
  opened.push_front({key, store, std::move(log)});
  if (opened.size() > kKept) opened.pop_back();
  return store;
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

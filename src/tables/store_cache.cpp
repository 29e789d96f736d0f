#include <list>
#include <mutex>
#include <string>
#include <utility>

#include "io/stamps.hpp"
#include "tables/store_loader.hpp"

namespace mervane {
namespace {

// Opened stores by the path asked for; a store is opened again once its file has changed.
struct OpenStore {
  std::filesystem::path path;
  std::shared_ptr<const TableStore> store;
  std::shared_ptr<const StampLog> stamps;
};

constexpr std::size_t kKept = 4;
std::mutex guard;
std::list<OpenStore> opened;  // most recently used first

}  // namespace

Result<std::shared_ptr<const TableStore>> open_shared_store(const std::filesystem::path& path) {
  std::shared_ptr<const TableStore> found;
  std::shared_ptr<const StampLog> stamps;
  {
    const std::lock_guard lock(guard);
    for (auto it = opened.begin(); it != opened.end(); ++it) {
      if (it->path != path) continue;
      opened.splice(opened.begin(), opened, it);
      found = it->store;
      stamps = it->stamps;
      break;
    }
  }
  // The file system is checked outside the lock: other calls need not wait for it.
  if (found && stamps->unchanged()) return found;

  auto log = std::make_shared<StampLog>();
  Result<TableStore> read = [&] {
    const StampRecorder recorder(*log);
    return TableStore::open(path);
  }();
  if (!read) return std::move(read).error();
  auto store = std::make_shared<const TableStore>(std::move(read).value());
  const std::lock_guard lock(guard);
  opened.remove_if([&](const OpenStore& o) { return o.path == path; });
  opened.push_front({path, store, std::move(log)});
  if (opened.size() > kKept) opened.pop_back();
  return store;
}

}  // namespace mervane

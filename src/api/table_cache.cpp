#include "api/table_cache.hpp"

#include <atomic>
#include <list>
#include <mutex>
#include <utility>

#include "io/stamps.hpp"

namespace mervane::api {
namespace {

// Enough for every master version a mixed archive uses at once, with its centres' locals.
constexpr std::size_t kKept = 48;

using Clock = std::chrono::steady_clock;

struct Entry {
  std::string key;
  std::shared_ptr<const TableSet> tables;
  std::shared_ptr<const StampLog> stamps;
  Clock::time_point checked;
};

std::mutex guard;
std::list<Entry> entries;  // most recently used first
std::atomic<std::uint64_t> loads{0};

}  // namespace

Result<std::shared_ptr<const TableSet>> load_cached(const std::string& key,
                                                    const std::function<Result<TableSet>()>& load,
                                                    Clock::duration trust_for) {
  std::shared_ptr<const TableSet> found;
  std::shared_ptr<const StampLog> stamps;
  const Clock::time_point now = Clock::now();
  {
    const std::lock_guard lock(guard);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->key != key) continue;
      entries.splice(entries.begin(), entries, it);
      if (now - it->checked < trust_for) return it->tables;
      found = it->tables;
      stamps = it->stamps;
      break;
    }
  }
  // The file system is checked outside the lock: other calls need not wait for it.
  if (found && stamps->unchanged()) {
    const std::lock_guard lock(guard);
    for (Entry& entry : entries) {
      if (entry.key == key && entry.tables == found) entry.checked = now;
    }
    return found;
  }

  auto log = std::make_shared<StampLog>();
  Result<TableSet> loaded = [&] {
    const StampRecorder recorder(*log);
    return load();
  }();
  if (!loaded) return std::move(loaded).error();
  loads.fetch_add(1, std::memory_order_relaxed);
  auto tables = std::make_shared<const TableSet>(std::move(loaded).value());
  const std::lock_guard lock(guard);
  entries.remove_if([&](const Entry& e) { return e.key == key; });
  entries.push_front({key, tables, std::move(log), now});
  if (entries.size() > kKept) entries.pop_back();
  return tables;
}

std::uint64_t table_loads() {
  return loads.load(std::memory_order_relaxed);
}

}  // namespace mervane::api

#include "api/table_cache.hpp"

#include <atomic>

#include "io/stamped_cache.hpp"

namespace mervane::api {
namespace {

// Enough for every master version a mixed archive uses at once, with its centres' locals.
StampedCache<TableSet> cache(48);
std::atomic<std::uint64_t> loads{0};

}  // namespace

Result<std::shared_ptr<const TableSet>> load_cached(const std::string& key,
                                                    const std::function<Result<TableSet>()>& load,
                                                    std::chrono::steady_clock::duration trust_for) {
  const auto counted = [&]() -> Result<TableSet> {
    Result<TableSet> loaded = load();
    if (loaded) loads.fetch_add(1, std::memory_order_relaxed);
    return loaded;
  };
  return cache.get(key, counted, trust_for);
}

std::uint64_t table_loads() {
  return loads.load(std::memory_order_relaxed);
}

}  // namespace mervane::api

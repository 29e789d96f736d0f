#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "error/result.hpp"
#include "tables/table_set.hpp"

namespace mervane::api {

// Table sets loaded from files, kept between calls and loaded again as soon as any file or
// directory the load looked at has changed (or one it found missing has appeared). Keys name
// what was asked for (a table directory, a definitions root with a table key). A few of the
// most recently used are kept; calls from several threads may share it.
// `trust_for` spares the file system checks of an entry checked that recently: checking a
// tree's hundreds of code table files costs more than decoding a small message.
Result<std::shared_ptr<const TableSet>> load_cached(
    const std::string& key, const std::function<Result<TableSet>()>& load,
    std::chrono::steady_clock::duration trust_for = std::chrono::steady_clock::duration::zero());

// How many table sets load_cached has loaded in this process, cached or not since.
std::uint64_t table_loads();

}  // namespace mervane::api

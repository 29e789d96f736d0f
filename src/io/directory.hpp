#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "error/result.hpp"

namespace mervane {

// The entries of `dir` whose names (read as lossy UTF-8) start with `prefix` and end with
// `suffix`, joined to `dir` and sorted by name bytes. A listing failure is an Io error.
Result<std::vector<std::filesystem::path>> matching_files(const std::filesystem::path& dir,
                                                          std::string_view prefix,
                                                          std::string_view suffix);

}  // namespace mervane

#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "tables/table_set.hpp"

namespace mervane {

// Reads every "<code>.table" file of a codetables directory into `set`; a file replaces any
// table the set already holds for its code.
Status load_eccodes_code_tables(TableSet& set, const std::filesystem::path& dir);

// Fills `table` from one code-table file's text: "<raw> <ignored> <meaning words...>" lines.
Status parse_code_table(std::string_view text, CodeTable& table);

}  // namespace mervane

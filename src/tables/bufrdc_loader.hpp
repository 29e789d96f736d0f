#pragma once

#include <filesystem>
#include <string_view>

#include "error/result.hpp"
#include "tables/table_key.hpp"
#include "tables/table_set.hpp"

namespace mervane {

// Fixed-column Table B text (one entry a line: code, name, unit, scale, reference, width,
// then the CREX columns, which are not read) into `set`. `file` names the source in errors,
// which read "<file> line <n>: <what is wrong>".
Status read_bufrdc_elements(TableSet& set, std::string_view text, std::string_view file);

// Table D text: a line opening a sequence holds its code, its member count and its first
// member; each further member has a line of its own, blank where the code and count stand.
Status read_bufrdc_sequences(TableSet& set, std::string_view text, std::string_view file);

// Whether `dir` is a directory holding a file named as a B or D table file for some key.
bool is_bufrdc_dir(const std::filesystem::path& dir);

// What the files of `dir` give `key`: the WMO-only file of its master version with the file
// of its exact key over it; either alone when the other is absent, and a Parse error when
// both are.
Result<TableSet> from_bufrdc_dir(const std::filesystem::path& dir, const TableKey& key);

// Only the local part for `key`, to lay over master tables from elsewhere: the entries of the
// exact key's file that the WMO-only file of the same master version lacks (the whole file
// without one); nothing when there is no file for the exact key.
Result<TableSet> from_bufrdc_dir_local(const std::filesystem::path& dir, const TableKey& key);

}  // namespace mervane

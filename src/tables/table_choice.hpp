#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "error/result.hpp"
#include "tables/table_key.hpp"
#include "tables/table_set.hpp"

namespace mervane {

// What a path holding tables is: one ecCodes table directory (used for every version), a
// definitions tree (bufr/tables/<m>/wmo/<v>, bufr/tables/<m>/local/...), a directory of
// fixed-column B/D files named by table key, or the package's table store.
enum class SourceKind : std::uint8_t { TableDir, Definitions, Bufrdc, Store };

struct TableSource {
  SourceKind kind = SourceKind::TableDir;
  std::filesystem::path path;
  // Why it is searched ("given by the caller", "MERVANE_DEFINITIONS", ...), for the record.
  std::string origin;
};

// The kind of table source `path` is; a path that does not exist or holds no tables is a
// NoTables error naming it.
Result<TableSource> classify_table_source(const std::filesystem::path& path, std::string origin);

// How the master tables were chosen: a table directory given for every version, the
// message's own version, else the oldest newer version, else the newest older one.
enum class ChoiceRule : std::uint8_t { Given, Exact, NearestNewer, NewestOlder };

// "given", "exact", "nearest newer", "newest older".
const char* rule_name(ChoiceRule rule);

// One part of a table set: where it is read and, for sources that hold many, which part.
struct TableLayer {
  TableSource source;
  // The master version read (Definitions, Store, Bufrdc); the key of a local part.
  TableKey key;
  bool local = false;
};

// What a key's tables are made of and why: the master layer, then local layers over it.
struct TablePlan {
  ChoiceRule rule = ChoiceRule::Given;
  std::uint8_t asked = 0;
  std::uint8_t used = 0;
  TableLayer master;
  std::vector<TableLayer> locals;
};

// The tables for `key` from `sources` (searched in order) with `overlays` laid over them in
// order. Only the file system is looked at; nothing is loaded.
Result<TablePlan> plan_tables(const TableKey& key, std::span<const TableSource> sources,
                              std::span<const TableSource> overlays);

// The plan of a definitions tree's own version and local directory for `key`, with no other
// choice: what from_eccodes_definitions loads.
TablePlan definitions_plan(const std::filesystem::path& root, const TableKey& key);

Result<TableSet> load_plan(const TablePlan& plan);

// A text naming exactly what `plan` loads: plans with equal texts load equal tables.
std::string plan_identity(const TablePlan& plan);

// Where a layer is read: its directory, or the source's path with the part it reads.
std::string layer_path(const TableLayer& layer);

// "origin (path)" of a layer, with its version or key where the source holds many.
std::string describe_layer(const TableLayer& layer);

// The master versions of master table `master_table` that `source` holds, ascending.
Result<std::vector<std::uint8_t>> source_versions(const TableSource& source,
                                                  std::uint8_t master_table);

}  // namespace mervane

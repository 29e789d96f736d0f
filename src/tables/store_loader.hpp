#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "error/result.hpp"
#include "tables/table_key.hpp"
#include "tables/table_set.hpp"

namespace mervane {

// A local table set a store holds, by the section 1 fields that choose it. A set filed under
// "19-<lv>" belongs to master version 19 only; the others to every version but 19.
struct LocalSetKey {
  std::uint8_t master_table = 0;
  std::uint8_t local_version = 0;
  std::uint16_t centre = 0;
  std::uint16_t subcentre = 0;
  bool for_version_19 = false;

  friend bool operator==(const LocalSetKey&, const LocalSetKey&) = default;
};

// The stable key and the one name of an element code, whatever tables decode it.
struct ElementName {
  std::uint32_t code = 0;
  std::string key;
  std::string name;
};

// The table store tools/build_store.py writes: pools of strings, element rows, sequences and
// code tables, and table sets that list references into them. Every offset and count is
// checked once when the store is opened, so loads read without further checks.
class TableStore {
 public:
  // `label` names the store in error texts.
  static Result<TableStore> from_bytes(std::vector<std::uint8_t> bytes, std::string label);
  // A store file, or a directory holding one as "tables.bin".
  static Result<TableStore> open(const std::filesystem::path& path);

  // The master versions held for `master_table`, rising.
  std::vector<std::uint8_t> master_versions(std::uint8_t master_table) const;
  // The master tables of `key`, common code tables included, then, if `with_local` and the
  // key names a local version, its centre's local tables over them.
  Result<TableSet> load(const TableKey& key, bool with_local) const;
  // Lays the local set `key` chooses over `set`, as a local table directory is laid; false if
  // the store holds none (the set is left as it was).
  bool lay_local(TableSet& set, const TableKey& key) const;
  bool holds_local(const TableKey& key) const;
  std::vector<LocalSetKey> local_sets() const;
  // By code, rising.
  std::vector<ElementName> names() const;

  struct Range {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };
  struct SetRecord {
    std::uint32_t master_table = 0;
    std::uint32_t master_version = 0;
    std::uint32_t local_version = 0;
    std::uint32_t centre = 0;
    std::uint32_t subcentre = 0;
    std::uint32_t flags = 0;
    Range elements;
    Range sequences;
    Range code_tables;
  };

 private:
  TableStore() = default;
  Status check();
  std::string_view string(std::uint32_t id) const;
  std::uint32_t word(std::size_t section, std::size_t index) const;
  void add_set(TableSet& set, const SetRecord& record) const;
  const SetRecord* local_set(const TableKey& key) const;

  std::vector<std::uint8_t> bytes_;
  std::string label_;
  std::vector<Range> sections_;
  std::vector<SetRecord> sets_;
};

// Whether `path` is a store file, or a directory holding one as "tables.bin".
bool is_table_store(const std::filesystem::path& path);

// The store at `path` opened once per process and shared, opened again once its file has
// changed; calls from several threads may share it.
Result<std::shared_ptr<const TableStore>> open_shared_store(const std::filesystem::path& path);

}  // namespace mervane

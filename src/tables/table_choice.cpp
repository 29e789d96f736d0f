#include "tables/table_choice.hpp"

#include <algorithm>
#include <optional>

#include "io/directory.hpp"
#include "io/file.hpp"
#include "tables/bufrdc_loader.hpp"
#include "tables/eccodes_loader.hpp"
#include "tables/store_loader.hpp"

namespace mervane {
namespace fs = std::filesystem;
namespace {

std::string shown(const fs::path& path) {
  return path.string();
}

fs::path tree_tables(const TableSource& source, std::uint8_t master_table) {
  return source.path / "bufr" / "tables" / std::to_string(master_table);
}

bool is_table_dir(const fs::path& path) {
  return path_kind(path / "element.table") == PathKind::RegularFile ||
         path_kind(path / "sequence.def") == PathKind::RegularFile;
}

bool is_definitions_tree(const fs::path& path) {
  return path_kind(path / "bufr" / "tables") == PathKind::Directory;
}

// A definitions tree's local directory for `key`: version 19's are named "19-<local version>".
fs::path tree_local_dir(const TableSource& source, const TableKey& key) {
  const std::string name =
      (key.master_version == 19 ? "19-" : "") + std::to_string(key.local_version);
  return tree_tables(source, key.master_table) / "local" / name / std::to_string(key.centre) /
         std::to_string(key.subcentre);
}

// A load from a store already open reads no file: its stamp is noted so that tables kept
// from it are loaded again once the store changes.
void note_store(const fs::path& path) {
  if (path_kind(path) == PathKind::Directory) (void)path_kind(path / "tables.bin");
}

// A table directory, or files named by key, answer whatever version is asked.
bool serves_every_version(const TableSource& source) {
  return source.kind == SourceKind::TableDir || source.kind == SourceKind::Bufrdc;
}

// `top`'s entries over `set`'s.
void lay_over(TableSet& set, TableSet top) {
  for (auto& [code, element] : top.elements)
    set.elements.insert_or_assign(code, std::move(element));
  for (auto& [code, sequence] : top.sequences)
    set.sequences.insert_or_assign(code, std::move(sequence));
  for (auto& [code, table] : top.code_tables)
    set.code_tables.insert_or_assign(code, std::move(table));
}

// The part of a key that chooses a source's master tables: all of it where files are named by
// key; else only the version, so that messages of every centre share one load.
TableKey master_key(const TableSource& source, const TableKey& key, std::uint8_t version) {
  switch (source.kind) {
    case SourceKind::Bufrdc: {
      TableKey whole = key;
      whole.master_version = version;
      return whole;
    }
    case SourceKind::TableDir:
      return TableKey{};
    case SourceKind::Definitions:
    case SourceKind::Store:
      break;
  }
  return TableKey{key.master_table, version, 0, 0, 0};
}

bool holds_master(const TableSource& source, const TableKey& key, std::uint8_t version) {
  switch (source.kind) {
    case SourceKind::TableDir:
    case SourceKind::Bufrdc:
      return true;
    case SourceKind::Definitions:
      return path_exists(tree_tables(source, key.master_table) / "wmo" / std::to_string(version));
    case SourceKind::Store: {
      auto store = open_shared_store(source.path);
      if (!store) return false;
      const auto versions = store.value()->master_versions(key.master_table);
      return std::find(versions.begin(), versions.end(), version) != versions.end();
    }
  }
  return false;
}

// The local layer `source` holds for `key`, if any.
std::optional<TableLayer> local_layer(const TableSource& source, const TableKey& key) {
  switch (source.kind) {
    case SourceKind::TableDir:
      return TableLayer{source, TableKey{}, true};
    case SourceKind::Definitions:
      if (key.local_version == 0) return std::nullopt;
      if (path_kind(tree_local_dir(source, key)) != PathKind::Directory) return std::nullopt;
      return TableLayer{source, key, true};
    case SourceKind::Bufrdc:
      return TableLayer{source, key, true};
    case SourceKind::Store: {
      auto store = open_shared_store(source.path);
      if (!store || !store.value()->holds_local(key)) return std::nullopt;
      return TableLayer{source, key, true};
    }
  }
  return std::nullopt;
}

Result<std::vector<std::uint8_t>> tree_versions(const TableSource& source,
                                                std::uint8_t master_table) {
  const fs::path wmo = tree_tables(source, master_table) / "wmo";
  std::vector<std::uint8_t> versions;
  if (path_kind(wmo) != PathKind::Directory) return versions;
  MERVANE_ASSIGN(const std::vector<fs::path> entries, matching_files(wmo, "", ""));
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    if (name.empty() || name.size() > 3 ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const int version = std::stoi(name);
    if (version <= 255) versions.push_back(static_cast<std::uint8_t>(version));
  }
  std::sort(versions.begin(), versions.end());
  versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
  return versions;
}

}  // namespace

const char* rule_name(ChoiceRule rule) {
  switch (rule) {
    case ChoiceRule::Given:
      return "given";
    case ChoiceRule::Exact:
      return "exact";
    case ChoiceRule::NearestNewer:
      return "nearest newer";
    case ChoiceRule::NewestOlder:
      return "newest older";
  }
  return "";
}

Result<TableSource> classify_table_source(const fs::path& path, std::string origin) {
  const PathKind kind = path_kind(path);
  if (kind == PathKind::Missing) {
    return BufrError::no_tables("table path " + shown(path) + " does not exist");
  }
  if (kind == PathKind::Directory) {
    if (is_table_dir(path)) return TableSource{SourceKind::TableDir, path, std::move(origin)};
    if (is_definitions_tree(path)) {
      return TableSource{SourceKind::Definitions, path, std::move(origin)};
    }
    if (is_bufrdc_dir(path)) return TableSource{SourceKind::Bufrdc, path, std::move(origin)};
  }
  if (is_table_store(path)) {
    // A damaged store is refused here, once, rather than at each message.
    MERVANE_TRY(open_shared_store(path));
    return TableSource{SourceKind::Store, path, std::move(origin)};
  }
  return BufrError::no_tables(shown(path) +
                              " is neither a table directory (element.table, sequence.def), a "
                              "definitions tree (bufr/tables/...) nor a directory of B and D "
                              "table files (B*.TXT, D*.TXT)");
}

Result<std::vector<std::uint8_t>> source_versions(const TableSource& source,
                                                  std::uint8_t master_table) {
  switch (source.kind) {
    case SourceKind::Definitions:
      return tree_versions(source, master_table);
    case SourceKind::Store: {
      MERVANE_ASSIGN(const auto store, open_shared_store(source.path));
      return store->master_versions(master_table);
    }
    case SourceKind::TableDir:
    case SourceKind::Bufrdc:
      return std::vector<std::uint8_t>{};
  }
  return std::vector<std::uint8_t>{};
}

Result<TablePlan> plan_tables(const TableKey& key, std::span<const TableSource> sources,
                              std::span<const TableSource> overlays) {
  TablePlan plan;
  plan.asked = key.master_version;
  const TableSource* master = nullptr;
  std::uint8_t version = key.master_version;

  for (const TableSource& source : sources) {
    if (holds_master(source, key, version)) {
      master = &source;
      plan.rule = serves_every_version(source) ? ChoiceRule::Given : ChoiceRule::Exact;
      break;
    }
  }
  if (master == nullptr) {
    // The oldest newer version of any source, else the newest older: the first source
    // holding the chosen version gives it.
    std::optional<std::uint8_t> newer;
    std::optional<std::uint8_t> older;
    for (const TableSource& source : sources) {
      MERVANE_ASSIGN(const std::vector<std::uint8_t> versions,
                     source_versions(source, key.master_table));
      for (const std::uint8_t v : versions) {
        if (v > version && (!newer || v < *newer)) newer = v;
        if (v < version && (!older || v > *older)) older = v;
      }
    }
    if (!newer && !older) {
      return BufrError::no_tables("no tables for master table " + std::to_string(key.master_table) +
                                  " were found");
    }
    version = newer ? *newer : *older;
    plan.rule = newer ? ChoiceRule::NearestNewer : ChoiceRule::NewestOlder;
    for (const TableSource& source : sources) {
      if (holds_master(source, key, version)) {
        master = &source;
        break;
      }
    }
    if (master == nullptr) return BufrError::no_tables("master tables vanished while chosen");
  }
  plan.used = version;
  plan.master = TableLayer{*master, master_key(*master, key, version), false};

  // The first source holding the centre's local tables, unless the caller fixed the tables;
  // then the caller's overlays in order.
  if (plan.rule != ChoiceRule::Given && key.local_version != 0) {
    for (const TableSource& source : sources) {
      if (serves_every_version(source)) continue;
      if (auto layer = local_layer(source, key)) {
        plan.locals.push_back(std::move(*layer));
        break;
      }
    }
  }
  for (const TableSource& overlay : overlays) {
    if (auto layer = local_layer(overlay, key)) plan.locals.push_back(std::move(*layer));
  }
  return plan;
}

TablePlan definitions_plan(const fs::path& root, const TableKey& key) {
  TablePlan plan;
  plan.rule = ChoiceRule::Exact;
  plan.asked = plan.used = key.master_version;
  const TableSource source{SourceKind::Definitions, root, "given by the caller"};
  plan.master = TableLayer{source, master_key(source, key, key.master_version), false};
  if (auto layer = local_layer(source, key)) plan.locals.push_back(std::move(*layer));
  return plan;
}

Result<TableSet> load_plan(const TablePlan& plan) {
  TableSet set;
  const TableLayer& master = plan.master;
  switch (master.source.kind) {
    case SourceKind::TableDir: {
      MERVANE_ASSIGN(set, from_eccodes_layers(master.source.path, {}));
      break;
    }
    case SourceKind::Definitions: {
      const fs::path dir = tree_tables(master.source, master.key.master_table) / "wmo" /
                           std::to_string(master.key.master_version);
      MERVANE_ASSIGN(set, from_eccodes_layers(dir, {}));
      break;
    }
    case SourceKind::Bufrdc: {
      // The files of the message's own key: its local entries come with the master ones.
      MERVANE_ASSIGN(set, from_bufrdc_dir(master.source.path, master.key));
      break;
    }
    case SourceKind::Store: {
      note_store(master.source.path);
      MERVANE_ASSIGN(const auto store, open_shared_store(master.source.path));
      MERVANE_ASSIGN(set, store->load(master.key, false));
      break;
    }
  }
  for (const TableLayer& layer : plan.locals) {
    switch (layer.source.kind) {
      case SourceKind::TableDir:
        MERVANE_TRY(load_eccodes_local_dir(set, layer.source.path));
        break;
      case SourceKind::Definitions:
        MERVANE_TRY(load_eccodes_local_dir(set, tree_local_dir(layer.source, layer.key)));
        break;
      case SourceKind::Bufrdc: {
        MERVANE_ASSIGN(TableSet top, from_bufrdc_dir_local(layer.source.path, layer.key));
        lay_over(set, std::move(top));
        break;
      }
      case SourceKind::Store: {
        note_store(layer.source.path);
        MERVANE_ASSIGN(const auto store, open_shared_store(layer.source.path));
        store->lay_local(set, layer.key);
        break;
      }
    }
  }
  return set;
}

std::string plan_identity(const TablePlan& plan) {
  std::string text;
  auto add = [&](const TableLayer& layer) {
    text += static_cast<char>('0' + static_cast<int>(layer.source.kind));
    text += layer.local ? 'L' : 'M';
    text += layer.source.path.string();
    text += '\0';
    for (const unsigned part :
         {unsigned{layer.key.master_table}, unsigned{layer.key.master_version},
          unsigned{layer.key.local_version}, unsigned{layer.key.centre},
          unsigned{layer.key.subcentre}}) {
      text += std::to_string(part) + ',';
    }
    text += '\n';
  };
  add(plan.master);
  for (const TableLayer& layer : plan.locals)
    add(layer);
  return text;
}

std::string layer_path(const TableLayer& layer) {
  switch (layer.source.kind) {
    case SourceKind::TableDir:
      return shown(layer.source.path);
    case SourceKind::Definitions:
      return shown(layer.local ? tree_local_dir(layer.source, layer.key)
                               : tree_tables(layer.source, layer.key.master_table) / "wmo" /
                                     std::to_string(layer.key.master_version));
    case SourceKind::Bufrdc: {
      const TableKey& k = layer.key;
      return shown(layer.source.path) + " (" + (layer.local ? "local part" : "tables") +
             " for master table " + std::to_string(k.master_table) + " version " +
             std::to_string(k.master_version) + ", centre " + std::to_string(k.centre) +
             ", sub-centre " + std::to_string(k.subcentre) + ", local version " +
             std::to_string(k.local_version) + ")";
    }
    case SourceKind::Store:
      break;
  }
  return shown(layer.source.path) +
         (layer.local ? " (local tables " + std::to_string(layer.key.local_version) +
                            " of centre " + std::to_string(layer.key.centre) + ", sub-centre " +
                            std::to_string(layer.key.subcentre) + ")"
                      : " (version " + std::to_string(layer.key.master_version) + ")");
}

std::string describe_layer(const TableLayer& layer) {
  std::string text = layer.source.origin + " (" + shown(layer.source.path) + ")";
  if (layer.source.kind == SourceKind::TableDir) return text;
  if (!layer.local) return text + ", version " + std::to_string(layer.key.master_version);
  return text + ", local tables " + std::to_string(layer.key.local_version) + " of centre " +
         std::to_string(layer.key.centre) + ", sub-centre " + std::to_string(layer.key.subcentre);
}

}  // namespace mervane

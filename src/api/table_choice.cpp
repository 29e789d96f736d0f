#include "api/api.hpp"
#include "api/table_cache.hpp"
#include "io/file.hpp"
#include "tables/element_names.hpp"

#include <algorithm>
#include <chrono>

namespace mervane::api {

Result<TableSource> table_source(std::string_view path, std::string origin) {
  MERVANE_ASSIGN(const auto resolved, path_from_text(path));
  return classify_table_source(resolved, std::move(origin));
}

namespace {

// Files changed on disk are seen within a second: a reader opened per file then does not check
// every table file (the package keeps each answer as long).
constexpr std::chrono::steady_clock::duration kTrustFor = std::chrono::seconds(1);

}  // namespace

Result<ChosenTables> choose_tables(const TableKey& key, std::span<const TableSource> sources,
                                   std::span<const TableSource> overlays, bool named) {
  MERVANE_ASSIGN(TablePlan plan, plan_tables(key, sources, overlays));
  // With a store among the sources, elements take its keys and names: a set named so is kept
  // apart from the same set as its files name it.
  const auto store =
      named ? std::find_if(sources.begin(), sources.end(),
                           [](const TableSource& s) { return s.kind == SourceKind::Store; })
            : sources.end();
  std::string identity = plan_identity(plan);
  if (store != sources.end()) {
    std::string named_identity = "n";
    named_identity.append(store->path.string());
    named_identity.push_back('\0');
    named_identity.append(identity);
    identity = std::move(named_identity);
  }
  const auto load = [&]() -> Result<TableSet> {
    MERVANE_ASSIGN(TableSet set, load_plan(plan));
    if (store != sources.end()) {
      MERVANE_ASSIGN(const auto opened, open_shared_store(store->path));
      name_elements(set, opened->names());
    }
    return set;
  };
  MERVANE_ASSIGN(auto tables, load_cached(identity, load, kTrustFor));
  // The warning when another version decodes; both versions and the source are named.
  std::string note;
  const std::string where = plan.master.source.origin + ", " + plan.master.source.path.string();
  if (plan.rule == ChoiceRule::NewestOlder) {
    note = "master table version " + std::to_string(plan.asked) +
           " is newer than any available; decoding with version " + std::to_string(plan.used) +
           " (" + where + ")";
  } else if (plan.rule == ChoiceRule::NearestNewer) {
    note = "master table version " + std::to_string(plan.asked) +
           " is in no table source; decoding with the nearest newer version " +
           std::to_string(plan.used) + " (" + where + ")";
  }
  return ChosenTables{std::move(tables), std::move(plan), std::move(note)};
}

Result<std::optional<std::vector<std::uint8_t>>> table_versions(const TableSource& source) {
  if (source.kind == SourceKind::TableDir || source.kind == SourceKind::Bufrdc) {
    return std::optional<std::vector<std::uint8_t>>{};
  }
  MERVANE_ASSIGN(auto versions, source_versions(source, 0));
  return std::optional{std::move(versions)};
}

}  // namespace mervane::api

#include "api/api.hpp"
#include "api/table_cache.hpp"
#include "io/file.hpp"

namespace mervane::api {

Result<TableSource> table_source(std::string_view path, std::string origin) {
  MERVANE_ASSIGN(const auto resolved, path_from_text(path));
  return classify_table_source(resolved, std::move(origin));
}

Result<ChosenTables> choose_tables(const TableKey& key, std::span<const TableSource> sources,
                                   std::span<const TableSource> overlays) {
  MERVANE_ASSIGN(TablePlan plan, plan_tables(key, sources, overlays));
  MERVANE_ASSIGN(auto tables, load_cached(plan_identity(plan), [&] { return load_plan(plan); }));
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

#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tables/store_loader.hpp"
#include "tables/table_set.hpp"

namespace mervane {

// The key an element without one gets: the camelCase of its name's ASCII letters and digits
// ("Wind speed at 10 m" -> "windSpeedAt10M"; a letter outside ASCII ends a word), "element"
// for a name without any.
std::string key_from_name(std::string_view name);

// Gives every element of `set` its stable key (as its abbreviation) and its one name, so that
// neither depends on the tables that decode: those of `names` where it lists a WMO code (X < 48,
// Y < 192); a local code, which means what its centre says, and a code `names` lacks keep theirs
// (an element without an abbreviation gets the key of its name).
void name_elements(TableSet& set, std::span<const ElementName> names);

}  // namespace mervane

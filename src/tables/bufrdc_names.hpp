#pragma once

#include <optional>
#include <string_view>

#include "tables/table_key.hpp"

namespace mervane {

// Which table a fixed-column table file holds.
enum class BufrdcTable : char { B = 'B', D = 'D' };

struct BufrdcName {
  BufrdcTable table;
  TableKey key;
};

// The table and key a file name stands for, in either case ("B...TXT", "d...txt"):
//   B ttt sssss ccccc vvv lll .TXT   master table, sub-centre, centre, master and local version
//   B 00000 sss ccc vv ll .TXT       the older form, for master table 0
// Any other name, or a field too large for its section 1 octets, gives nothing.
std::optional<BufrdcName> parse_bufrdc_name(std::string_view name);

// The key of the WMO-only file that `key`'s master entries come from.
TableKey wmo_key(const TableKey& key);

}  // namespace mervane

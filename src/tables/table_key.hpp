#pragma once

#include <cstdint>

namespace mervane {

// The section 1 fields that choose a message's tables in a definitions tree.
struct TableKey {
  std::uint8_t master_table = 0;
  std::uint8_t master_version = 0;
  std::uint8_t local_version = 0;
  std::uint16_t centre = 0;
  std::uint16_t subcentre = 0;

  friend bool operator==(const TableKey&, const TableKey&) = default;
};

}  // namespace mervane

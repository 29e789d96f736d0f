#include "tables/bufrdc_names.hpp"

#include <cstdint>

namespace mervane {
namespace {

// The number `digits` spell, or nothing when one is not a digit.
std::optional<std::uint32_t> digits_value(std::string_view digits) {
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

bool ends_with_txt(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view ext = name.substr(name.size() - 4);
  return ext == ".TXT" || ext == ".txt";
}

struct Field {
  std::size_t offset;
  std::size_t width;
};

// Fields of the digits after the letter: master table, sub-centre, centre, master version,
// local version, and the zeros the older form leads with.
struct Layout {
  std::size_t length;
  std::optional<Field> master_table;
  Field subcentre, centre, master_version, local_version;
  std::size_t zeros;
};

constexpr Layout kCurrent{19, Field{0, 3}, {3, 5}, {8, 5}, {13, 3}, {16, 3}, 0};
constexpr Layout kOlder{15, std::nullopt, {5, 3}, {8, 3}, {11, 2}, {13, 2}, 5};

std::optional<TableKey> key_of(std::string_view digits, const Layout& layout) {
  if (digits.size() != layout.length || !digits_value(digits)) return std::nullopt;
  if (digits.substr(0, layout.zeros).find_first_not_of('0') != std::string_view::npos) {
    return std::nullopt;
  }
  const auto field = [&](Field f) { return *digits_value(digits.substr(f.offset, f.width)); };
  const std::uint32_t master_table = layout.master_table ? field(*layout.master_table) : 0;
  const std::uint32_t subcentre = field(layout.subcentre);
  const std::uint32_t centre = field(layout.centre);
  const std::uint32_t master_version = field(layout.master_version);
  const std::uint32_t local_version = field(layout.local_version);
  // A name no message's section 1 can ask for is no table file of ours.
  if (master_table > 0xff || master_version > 0xff || local_version > 0xff || subcentre > 0xffff ||
      centre > 0xffff) {
    return std::nullopt;
  }
  return TableKey{static_cast<std::uint8_t>(master_table),
                  static_cast<std::uint8_t>(master_version),
                  static_cast<std::uint8_t>(local_version), static_cast<std::uint16_t>(centre),
                  static_cast<std::uint16_t>(subcentre)};
}

}  // namespace

std::optional<BufrdcName> parse_bufrdc_name(std::string_view name) {
  if (name.empty() || !ends_with_txt(name)) return std::nullopt;
  BufrdcTable table;
  switch (name.front()) {
    case 'B':
    case 'b':
      table = BufrdcTable::B;
      break;
    case 'D':
    case 'd':
      table = BufrdcTable::D;
      break;
    default:
      return std::nullopt;
  }
  const std::string_view digits = name.substr(1, name.size() - 5);
  for (const Layout& layout : {kCurrent, kOlder}) {
    if (auto key = key_of(digits, layout)) return BufrdcName{table, *key};
  }
  return std::nullopt;
}

TableKey wmo_key(const TableKey& key) {
  return TableKey{key.master_table, key.master_version, 0, 0, 0};
}

}  // namespace mervane

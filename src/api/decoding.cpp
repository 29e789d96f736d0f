#include "api/api.hpp"
#include "data/decode.hpp"
#include "message/framing.hpp"

namespace mervane::api {
namespace {

struct FirstMessage {
  BufrMessage message;
  Bytes bytes;
};

Result<FirstMessage> first_message(Bytes data) {
  MERVANE_ASSIGN(const std::vector<Bytes> views, split_messages(data));
  if (views.empty()) return BufrError::missing_marker();
  MERVANE_ASSIGN(BufrMessage message, parse_message(views.front()));
  return FirstMessage{std::move(message), views.front()};
}

Result<std::vector<DecodedValue>> decode(const FirstMessage& first, const TableSet& tables) {
  const BufrMessage& m = first.message;
  return decode_uncompressed_values(
      m, tables, first.bytes.subspan(m.section4_data_offset, m.section4_data_length));
}

}  // namespace

Result<DecodedSubsets> decode_message(Bytes message, const TableSet& tables, DecodeLimits limits) {
  MERVANE_ASSIGN(const BufrMessage parsed, parse_message(message));
  return decode_subsets(parsed, tables,
                        message.subspan(parsed.section4_data_offset, parsed.section4_data_length),
                        limits);
}

Result<std::vector<DecodedValue>> decode_first(Bytes data, const TableSet& tables) {
  MERVANE_ASSIGN(const FirstMessage first, first_message(data));
  return decode(first, tables);
}

Result<std::vector<DecodedValue>> decode_first_with_table_dir(Bytes data, std::string_view dir) {
  MERVANE_ASSIGN(const FirstMessage first, first_message(data));
  MERVANE_ASSIGN(const TableSet tables, load_table_dir(dir));
  return decode(first, tables);
}

Result<std::vector<DecodedValue>> decode_first_with_definitions(Bytes data, std::string_view root) {
  MERVANE_ASSIGN(const FirstMessage first, first_message(data));
  MERVANE_ASSIGN(const TableSet tables, load_definitions(root, first.message));
  return decode(first, tables);
}

}  // namespace mervane::api

#include "api/api.hpp"
#include "api/table_cache.hpp"
#include "data/decode.hpp"
#include "io/file.hpp"
#include "message/framing.hpp"

namespace mervane::api {
namespace {

Bytes section4_of(const BufrMessage& message, Bytes bytes) {
  return bytes.subspan(message.section4_data_offset, message.section4_data_length);
}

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

Result<DecodedSubsets> decode(const FirstMessage& first, const TableSet& tables) {
  return decode_uncompressed_values(first.message, tables, section4_of(first.message, first.bytes));
}

Result<DecodedMessage> decode_with(const FirstMessage& first,
                                   Result<std::shared_ptr<const TableSet>> loaded) {
  if (!loaded) return std::move(loaded).error();
  std::shared_ptr<const TableSet> tables = std::move(loaded).value();
  MERVANE_ASSIGN(DecodedSubsets values, decode(first, *tables));
  return DecodedMessage{std::move(tables), std::move(values)};
}

// The key of a cached load of one table directory; a plan's identity never starts with 'd'.
std::string dir_cache_key(std::string_view path) {
  std::string key = "d";
  key.append(path);
  return key;
}

}  // namespace

Result<DecodedSubsets> decode_message(Bytes message, const TableSet& tables, DecodeLimits limits) {
  MERVANE_ASSIGN(const BufrMessage parsed, parse_message(message));
  return decode_uncompressed_values(parsed, tables, section4_of(parsed, message), limits);
}

Result<DecodedArrays> decode_message_arrays(Bytes message, const TableSet& tables,
                                            DecodeLimits limits) {
  MERVANE_ASSIGN(const BufrMessage parsed, parse_message(message));
  return decode_arrays(parsed, tables, section4_of(parsed, message), limits);
}

Result<DecodedSubsets> decode_message_any_edition(Bytes message, const TableSet& tables,
                                                  DecodeLimits limits) {
  MERVANE_ASSIGN(const BufrMessage parsed, parse_message_any_edition(message));
  return decode_uncompressed_values(parsed, tables, section4_of(parsed, message), limits);
}

Result<DecodedArrays> decode_message_arrays_any_edition(Bytes message, const TableSet& tables,
                                                        DecodeLimits limits) {
  MERVANE_ASSIGN(const BufrMessage parsed, parse_message_any_edition(message));
  return decode_arrays(parsed, tables, section4_of(parsed, message), limits);
}

// A header parsed earlier comes with bytes that must still hold its section 4.
Result<Bytes> section4_of_parsed(const BufrMessage& parsed, Bytes message) {
  if (parsed.total_length != message.size() || parsed.section4_data_offset > message.size() ||
      parsed.section4_data_length > message.size() - parsed.section4_data_offset) {
    return BufrError::length_mismatch(parsed.total_length, message.size());
  }
  return section4_of(parsed, message);
}

Result<DecodedSubsets> decode_parsed(const BufrMessage& parsed, Bytes message,
                                     const TableSet& tables, DecodeLimits limits) {
  MERVANE_ASSIGN(const Bytes section4, section4_of_parsed(parsed, message));
  return decode_uncompressed_values(parsed, tables, section4, limits);
}

Result<DecodedArrays> decode_parsed_arrays(const BufrMessage& parsed, Bytes message,
                                           const TableSet& tables, DecodeLimits limits,
                                           DecodedArrays recycled) {
  MERVANE_ASSIGN(const Bytes section4, section4_of_parsed(parsed, message));
  return decode_arrays(parsed, tables, section4, limits, std::move(recycled));
}

Result<DecodedSubsets> decode_first(Bytes data, const TableSet& tables) {
  MERVANE_ASSIGN(const FirstMessage first, first_message(data));
  return decode(first, tables);
}

Result<DecodedMessage> decode_first_with_table_dir(Bytes data, std::string_view dir) {
  MERVANE_ASSIGN(const FirstMessage first, first_message(data));
  return decode_with(first, load_cached(dir_cache_key(dir), [&] { return load_table_dir(dir); }));
}

Result<DecodedMessage> decode_first_with_definitions(Bytes data, std::string_view root) {
  MERVANE_ASSIGN(const FirstMessage first, first_message(data));
  MERVANE_ASSIGN(const auto path, path_from_text(root));
  // The same identity as the package's choice of the same tree's own version: one load serves both.
  const TablePlan plan = definitions_plan(path, table_key(first.message));
  return decode_with(first, load_cached(plan_identity(plan), [&] { return load_plan(plan); }));
}

}  // namespace mervane::api

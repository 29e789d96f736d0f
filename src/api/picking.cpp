#include "api/api.hpp"

namespace mervane::api {

Result<PickedMessage> decode_parsed_picked(const BufrMessage& parsed, Bytes message,
                                           const TableSet& tables, DecodeLimits limits,
                                           std::span<const WantedColumn> wanted) {
  MERVANE_ASSIGN(DecodedArrays arrays, decode_parsed_arrays(parsed, message, tables, limits));
  PickedColumns columns = pick_columns(arrays, wanted);
  return PickedMessage{std::move(arrays), std::move(columns)};
}

}  // namespace mervane::api

#include "api/api.hpp"

namespace mervane::api {

Result<PickedMessage> decode_parsed_picked(const BufrMessage& parsed, Bytes message,
                                           const TableSet& tables, DecodeLimits limits,
                                           std::span<const WantedColumn> wanted) {
  MERVANE_ASSIGN(DecodedArrays arrays, decode_parsed_arrays(parsed, message, tables, limits));
  PickedColumns columns = pick_columns(arrays, wanted);
  return PickedMessage{std::move(arrays), std::move(columns)};
}

BatchPick pick_batch(std::span<const PickItem> items, DecodeLimits limits,
                     std::span<const WantedColumn> wanted) {
  BatchPick out(wanted, items.size());
  // Each message is decoded into the storage the one before it filled: one message's decode is
  // held at a time, and its pages are touched once a batch.
  DecodedArrays scratch;
  for (const PickItem& item : items) {
    auto decoded =
        decode_parsed_arrays(*item.parsed, item.message, *item.tables, limits, std::move(scratch));
    if (!decoded) {
      out.fail(*item.parsed);
      scratch = DecodedArrays{};
      continue;
    }
    const PickedColumns picked = pick_columns(decoded.value(), wanted);
    out.append(*item.parsed, decoded.value(), picked);
    scratch = std::move(decoded).value();
  }
  return out;
}

}  // namespace mervane::api

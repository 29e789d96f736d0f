#include "api/api.hpp"

namespace mervane::api {

BatchArrays decode_batch(std::span<const BatchItem> items) {
  BatchArrays out;
  out.reserve(0, items.size());
  // Each message is decoded into the storage the one before it filled, then copied into the
  // long form: one message's decode is held at a time, and its pages are touched once a batch.
  DecodedArrays scratch;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const BatchItem& item = items[i];
    auto decoded = decode_parsed_arrays(*item.parsed, item.message, *item.tables, item.limits,
                                        std::move(scratch));
    if (decoded) {
      out.append(decoded.value(), static_cast<std::uint32_t>(i));
      scratch = std::move(decoded).value();
    } else {
      out.fail(std::move(decoded).error());
      scratch = DecodedArrays{};
    }
  }
  return out;
}

}  // namespace mervane::api

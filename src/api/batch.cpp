#include "api/api.hpp"

namespace mervane::api {

BatchArrays decode_batch(std::span<const BatchItem> items) {
  BatchArrays out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const BatchItem& item = items[i];
    auto decoded = decode_parsed_arrays(*item.parsed, item.message, *item.tables, item.limits);
    if (decoded) {
      out.append(decoded.value(), static_cast<std::uint32_t>(i));
    } else {
      out.fail(std::move(decoded).error());
    }
  }
  return out;
}

}  // namespace mervane::api

#include "api/api.hpp"

namespace mervane::api {

BatchArrays decode_batch(std::span<const BatchItem> items) {
  // Every message first, so that the long form is sized once and filled without growing.
  std::vector<Result<DecodedArrays>> decoded;
  decoded.reserve(items.size());
  std::size_t values = 0;
  for (const BatchItem& item : items) {
    decoded.push_back(decode_parsed_arrays(*item.parsed, item.message, *item.tables, item.limits));
    if (decoded.back()) values += decoded.back().value().values.size();
  }
  BatchArrays out;
  out.reserve(values, items.size());
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (decoded[i]) {
      out.append(decoded[i].value(), static_cast<std::uint32_t>(i));
      decoded[i] = DecodedArrays{};  // let go of its copy at once
    } else {
      out.fail(std::move(decoded[i]).error());
    }
  }
  return out;
}

}  // namespace mervane::api

#include "data/decode.hpp"

#include "bitstream/bit_reader.hpp"
#include "data/compressed.hpp"
#include "data/uncompressed.hpp"

namespace mervane {

Result<DecodedSubsets> decode_subsets(const BufrMessage& message, const TableSet& tables,
                                      std::span<const std::uint8_t> data, DecodeLimits limits) {
  BitReader reader(data);
  if (message.compressed_data) return decode_compressed_columns(message, tables, reader, limits);
  return decode_uncompressed_subsets(message, tables, reader, limits);
}

Result<std::vector<DecodedValue>> decode_uncompressed_values(const BufrMessage& message,
                                                             const TableSet& tables,
                                                             std::span<const std::uint8_t> data,
                                                             DecodeLimits limits) {
  MERVANE_ASSIGN(DecodedSubsets decoded, decode_subsets(message, tables, data, limits));
  return std::move(decoded.values);
}

}  // namespace mervane

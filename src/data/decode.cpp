#include "data/decode.hpp"

#include "bitstream/bit_reader.hpp"
#include "data/compressed.hpp"
#include "data/uncompressed.hpp"

namespace mervane {
namespace {

template <class Sink>
Status walk(const BufrMessage& message, const TableSet& tables, std::span<const std::uint8_t> data,
            DecodeLimits limits, Sink& sink) {
  BitReader reader(data);
  if (message.compressed_data) {
    return decode_compressed_columns(message, tables, reader, limits, sink);
  }
  return decode_uncompressed_subsets(message, tables, reader, limits, sink);
}

}  // namespace

Result<DecodedSubsets> decode_uncompressed_values(const BufrMessage& message,
                                                  const TableSet& tables,
                                                  std::span<const std::uint8_t> data,
                                                  DecodeLimits limits) {
  RecordSink sink(message.number_of_subsets, message.compressed_data);
  MERVANE_TRY(walk(message, tables, data, limits, sink));
  return sink.take();
}

Result<DecodedArrays> decode_arrays(const BufrMessage& message, const TableSet& tables,
                                    std::span<const std::uint8_t> data, DecodeLimits limits) {
  ArraySink sink(message.number_of_subsets, message.compressed_data);
  MERVANE_TRY(walk(message, tables, data, limits, sink));
  return sink.take();
}

}  // namespace mervane

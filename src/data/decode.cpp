#include "data/decode.hpp"

#include <algorithm>

#include "bitstream/bit_reader.hpp"
#include "data/compressed.hpp"
#include "data/uncompressed.hpp"

namespace mervane {
namespace {

constexpr std::uint64_t kMaxReservedValues = std::uint64_t{1} << 26;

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
  // Room for what the message can hold, so that the arrays never move while they fill: pages
  // reserved and never written cost address space only.
  const std::uint64_t bits = 8 * std::uint64_t{data.size()};
  const std::uint64_t limit = limits.values_for(bits, message.compressed_data);
  const std::uint64_t likely = message.compressed_data
                                   ? std::uint64_t{message.number_of_subsets} * (bits / 6 + 1)
                                   : bits / 2 + 1;
  sink.reserve(static_cast<std::size_t>(std::min({limit, likely, kMaxReservedValues})));
  MERVANE_TRY(walk(message, tables, data, limits, sink));
  return sink.take();
}

}  // namespace mervane

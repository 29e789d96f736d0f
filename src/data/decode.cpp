#include "data/decode.hpp"

#include <algorithm>

#include "bitstream/bit_reader.hpp"
#include "data/compressed.hpp"
#include "data/uncompressed.hpp"

namespace mervane {
namespace {

constexpr std::uint64_t kMaxReservedValues = std::uint64_t{1} << 26;

// The bits of section 4 left unread, which writers leave as padding (or a wrong table version
// leaves as more).
template <class Sink>
Result<std::uint64_t> walk(const BufrMessage& message, const TableSet& tables,
                           std::span<const std::uint8_t> data, DecodeLimits limits, Sink& sink) {
  BitReader reader(data);
  Status walked = message.compressed_data
                      ? decode_compressed_columns(message, tables, reader, limits, sink)
                      : decode_uncompressed_subsets(message, tables, reader, limits, sink);
  if (!walked) return std::move(walked).error().in_data_section();
  return reader.bits_available() - reader.position();
}

}  // namespace

Result<DecodedSubsets> decode_uncompressed_values(const BufrMessage& message,
                                                  const TableSet& tables,
                                                  std::span<const std::uint8_t> data,
                                                  DecodeLimits limits) {
  RecordSink sink(message.number_of_subsets, message.compressed_data, limits.levels);
  MERVANE_ASSIGN(const std::uint64_t unread, walk(message, tables, data, limits, sink));
  DecodedSubsets decoded = sink.take();
  decoded.unread_bits = unread;
  return decoded;
}

Result<DecodedArrays> decode_arrays(const BufrMessage& message, const TableSet& tables,
                                    std::span<const std::uint8_t> data, DecodeLimits limits,
                                    DecodedArrays recycled) {
  ArraySink sink(message.number_of_subsets, message.compressed_data, limits.levels,
                 std::move(recycled));
  // Room for what the message can hold, so that the arrays never move while they fill: pages
  // reserved and never written cost address space only.
  const std::uint64_t bits = 8 * std::uint64_t{data.size()};
  const std::uint64_t limit = limits.values_for(bits, message.compressed_data);
  const std::uint64_t likely = message.compressed_data
                                   ? std::uint64_t{message.number_of_subsets} * (bits / 6 + 1)
                                   : bits / 2 + 1;
  sink.reserve(static_cast<std::size_t>(std::min({limit, likely, kMaxReservedValues})));
  MERVANE_ASSIGN(const std::uint64_t unread, walk(message, tables, data, limits, sink));
  DecodedArrays decoded = sink.take();
  decoded.unread_bits = unread;
  return decoded;
}

}  // namespace mervane

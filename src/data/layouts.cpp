#include "data/layouts.hpp"

#include "bitstream/bit_reader.hpp"
#include "data/compressed.hpp"
#include "data/uncompressed.hpp"

namespace mervane {

template <Sink S>
Status read_values(const BufrMessage& message, const TableSet& tables,
                   std::span<const std::uint8_t> data, DecodeLimits limits, S& sink) {
  BitReader reader(data);
  if (message.compressed_data) {
    return decode_compressed_columns(message, tables, reader, limits, sink);
  }
  return decode_uncompressed_subsets(message, tables, reader, limits, sink);
}

// The one place a sink meets the layouts.
template Status read_values(const BufrMessage&, const TableSet&, std::span<const std::uint8_t>,
                            DecodeLimits, RecordSink&);
template Status read_values(const BufrMessage&, const TableSet&, std::span<const std::uint8_t>,
                            DecodeLimits, ArraySink&);

}  // namespace mervane

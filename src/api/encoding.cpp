#include "api/api.hpp"
#include "write/section4_writer.hpp"

namespace mervane::api {

Result<std::vector<std::uint8_t>> encode(const BufrMessage& header, const MessageParts& parts,
                                         std::span<const WriteSubset> subsets,
                                         const TableSet& tables) {
  if (subsets.size() > UINT16_MAX) {
    return BufrError::bad_value(std::to_string(subsets.size()) +
                                " subsets are more than a message holds (65535)");
  }
  const std::span<const std::uint32_t> descriptors = header.unexpanded_descriptors;
  MERVANE_ASSIGN(const std::vector<std::uint8_t> data,
                 header.compressed_data ? write_compressed_columns(descriptors, tables, subsets)
                                        : write_uncompressed_subsets(descriptors, tables, subsets));
  BufrMessage written = header;
  written.number_of_subsets = static_cast<std::uint16_t>(subsets.size());
  return assemble_message(written, parts, data);
}

}  // namespace mervane::api

#include "api/api.hpp"
#include "write/decoded_values.hpp"
#include "write/section4_writer.hpp"

namespace mervane::api {

namespace {

// A message of `count` subsets around the section 4 that `write(descriptors)` makes: section 3
// counts subsets in 16 bits.
template <class Write>
Result<std::vector<std::uint8_t>> framed(const BufrMessage& header, const MessageParts& parts,
                                         std::size_t count, Write&& write) {
  if (count > UINT16_MAX) {
    return BufrError::bad_value(std::to_string(count) +
                                " subsets are more than a message holds (65535)");
  }
  MERVANE_ASSIGN(const std::vector<std::uint8_t> data,
                 write(std::span<const std::uint32_t>(header.unexpanded_descriptors)));
  BufrMessage written = header;
  written.number_of_subsets = static_cast<std::uint16_t>(count);
  return assemble_message(written, parts, data);
}

}  // namespace

Result<std::vector<std::uint8_t>> encode(const BufrMessage& header, const MessageParts& parts,
                                         std::span<const WriteSubset> subsets,
                                         const TableSet& tables) {
  return framed(header, parts, subsets.size(), [&](std::span<const std::uint32_t> descriptors) {
    return header.compressed_data ? write_compressed_columns(descriptors, tables, subsets)
                                  : write_uncompressed_subsets(descriptors, tables, subsets);
  });
}

Result<std::vector<std::uint8_t>> encode(const BufrMessage& header, const MessageParts& parts,
                                         const NumberRows& rows, const TableSet& tables) {
  return framed(header, parts, rows.rows, [&](std::span<const std::uint32_t> descriptors) {
    return header.compressed_data ? write_compressed_rows(descriptors, tables, rows)
                                  : write_uncompressed_rows(descriptors, tables, rows);
  });
}

Result<std::vector<std::uint8_t>> reencode(const BufrMessage& parsed, Bytes message,
                                           const TableSet& tables, const MessageParts& parts,
                                           std::span<const std::size_t> chosen,
                                           DecodeLimits limits) {
  // The arrays' decode: numbers and texts, without the meanings and names no write needs.
  MERVANE_ASSIGN(const DecodedArrays decoded,
                 decode_parsed_arrays(parsed, message, tables, limits, {}));
  for (const std::size_t k : chosen) {
    if (k >= decoded.subsets) {
      return BufrError::bad_value("subset " + std::to_string(k + 1) + " of " +
                                  std::to_string(decoded.subsets) + " chosen");
    }
  }
  BufrMessage header = parsed;
  header.edition = 4;
  if (parsed.compressed_data && decoded.column_major) {
    // Straight from the decode's columns, no value made per subset.
    DecodedColumns source(decoded, chosen);
    if (source.subsets() > UINT16_MAX) {
      return BufrError::bad_value(std::to_string(source.subsets()) +
                                  " subsets are more than a message holds (65535)");
    }
    MERVANE_ASSIGN(
        const std::vector<std::uint8_t> data,
        write_compressed_columns(header.unexpanded_descriptors, tables, source, decoded.columns));
    header.number_of_subsets = static_cast<std::uint16_t>(source.subsets());
    return assemble_message(header, parts, data);
  }
  const DecodedRows rows = write_rows_of(decoded);
  std::vector<WriteSubset> subsets;
  if (chosen.empty()) {
    subsets = rows.subsets;
  } else {
    for (const std::size_t k : chosen)
      subsets.push_back(rows.subsets[k]);
  }
  return encode(header, parts, subsets, tables);
}

}  // namespace mervane::api

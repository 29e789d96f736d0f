#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "error/result.hpp"
#include "tables/table_set.hpp"
#include "write/column_source.hpp"
#include "write/write_value.hpp"

namespace mervane {

// The data octets of section 4 for `subsets` under `descriptors`, one subset after another or
// compressed (one column per element, which needs every subset to have the same structure).
// Writes walk the descriptors as a decode does; nothing is returned half written.
Result<std::vector<std::uint8_t>> write_uncompressed_subsets(
    std::span<const std::uint32_t> descriptors, const TableSet& tables,
    std::span<const WriteSubset> subsets);
Result<std::vector<std::uint8_t>> write_compressed_columns(
    std::span<const std::uint32_t> descriptors, const TableSet& tables,
    std::span<const WriteSubset> subsets);

// The same from rows of numbers, with no value made per number.
Result<std::vector<std::uint8_t>> write_uncompressed_rows(
    std::span<const std::uint32_t> descriptors, const TableSet& tables, const NumberRows& rows);
Result<std::vector<std::uint8_t>> write_compressed_rows(std::span<const std::uint32_t> descriptors,
                                                        const TableSet& tables,
                                                        const NumberRows& rows);

// Compressed from any source of columns whose subsets hold at most `values` values each.
Result<std::vector<std::uint8_t>> write_compressed_columns(
    std::span<const std::uint32_t> descriptors, const TableSet& tables, ColumnSource& source,
    std::uint64_t values);

}  // namespace mervane

// Decoding whole messages of any edition with one real table set, as the package's reader
// does, into records and into arrays.
#include "common.hpp"

using namespace mervane;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)fuzz::fuzz_tables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes input(data, size);
  const TableSet& tables = fuzz::fuzz_tables();
  auto parsed = api::parse_one_any_edition(input);
  if (!parsed) {
    // Not exactly one message: the first one, junk before it skipped, as the one-call decoders
    // read it (under the default limits: they take no others).
    (void)api::decode_first(input, tables);
    return 0;
  }
  const BufrMessage& m = parsed.value();
  const std::uint64_t bits = 8 * std::uint64_t{m.section4_data_length};
  DecodeLimits limits = fuzz::fuzz_limits(bits, m.compressed_data);
  // 031011 and 031012 repeat their data, as the package reads them.
  limits.repeat_data = true;
  auto decoded = api::decode_message_any_edition(input, tables, limits);
  if (!decoded) return 0;
  fuzz::check_decoded(decoded.value(), m.number_of_subsets, m.compressed_data);
  // What bounds the memory of a decode: its values and subsets within the limit.
  const std::uint64_t subsets_cost = m.compressed_data ? 0 : m.number_of_subsets;
  fuzz::require(
      decoded.value().values.size() + subsets_cost <= limits.values_for(bits, m.compressed_data),
      "values within the limit");
  // The arrays come from the same walk through another sink: same success, same shape.
  auto arrays = api::decode_message_arrays_any_edition(input, tables, limits);
  fuzz::require(static_cast<bool>(arrays), "arrays decode where records do");
  fuzz::check_arrays(arrays.value(), decoded.value());
  return 0;
}

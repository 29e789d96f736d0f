// Decoding whole messages with one real table set, as a reader of a file does.
#include "common.hpp"

using namespace mervane;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)fuzz::fuzz_tables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes input(data, size);
  const TableSet& tables = fuzz::fuzz_tables();
  auto parsed = api::parse_one(input);
  if (!parsed) {
    // Not exactly one message: the first one, junk before it skipped, as the one-call decoders
    // read it (under the default limits: they take no others).
    (void)api::decode_first(input, tables);
    return 0;
  }
  const BufrMessage& m = parsed.value();
  auto decoded = api::decode_message(input, tables, fuzz::fuzz_limits(8 * m.section4_data_length));
  if (decoded) fuzz::check_decoded(decoded.value(), m.number_of_subsets, m.compressed_data);
  return 0;
}

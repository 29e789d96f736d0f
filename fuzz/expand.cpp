// Expansion of fuzzer-chosen descriptors (two octets each, packed as section 3 packs them)
// through a real Table D.
#include "common.hpp"

using namespace mervane;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)fuzz::fuzz_tables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint32_t> codes;
  codes.reserve(size / 2);
  for (std::size_t i = 0; i + 1 < size; i += 2)
    codes.push_back(fuzz::unpack_descriptor(data + i));
  auto expanded = api::expand(fuzz::fuzz_tables(), codes);
  if (expanded) {
    for (std::uint32_t code : expanded.value()) {
      fuzz::require(
          code == kAssociatedFieldCode || descriptor_f(code) == 0 || descriptor_f(code) == 2,
          "an expansion holds elements and operators only");
    }
  }
  return 0;
}

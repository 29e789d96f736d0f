// Table B as element.table: the input is the file, beside an empty sequence.def.
#include "table_files.hpp"

using namespace mervane;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::write_file(fuzz::scratch_dir() + "/sequence.def", "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = fuzz::scratch_dir();
  fuzz::write_file(dir + "/element.table", fuzz::as_text(data, size));
  auto tables = api::load_table_dir(dir);
  if (tables) {
    for (const auto& [code, element] : tables.value().elements)
      fuzz::require(element.code == code, "an element under its own code");
  }
  return 0;
}

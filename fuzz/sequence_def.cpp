// Table D as sequence.def: the input is the file, beside an empty element.table.
#include "table_files.hpp"

using namespace mervane;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::write_file(fuzz::scratch_dir() + "/element.table", "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = fuzz::scratch_dir();
  fuzz::write_file(dir + "/sequence.def", fuzz::as_text(data, size));
  auto tables = api::load_table_dir(dir);
  if (tables) {
    for (const auto& [code, sequence] : tables.value().sequences)
      fuzz::require(sequence.code == code, "a sequence under its own code");
  }
  return 0;
}

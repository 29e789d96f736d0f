// The WMO BUFR4 CSV release: the input is Table B, then, after an octet 0x1E if there is one,
// Table D, each written as the one file of its kind in the directory.
#include "table_files.hpp"

using namespace mervane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  const std::size_t split = input.find('\x1e');
  const std::string& dir = fuzz::scratch_dir();
  const std::string table_b = dir + "/BUFRCREX_TableB_en_00.csv";
  const std::string table_d = dir + "/BUFR_TableD_en_00.csv";
  fuzz::write_file(table_b, input.substr(0, split));
  if (split == std::string_view::npos) {
    ::unlink(table_d.c_str());
  } else {
    fuzz::write_file(table_d, input.substr(split + 1));
  }
  auto tables = api::load_bufr4_csv(dir);
  if (tables) {
    for (const auto& [code, sequence] : tables.value().sequences)
      fuzz::require(!sequence.members.empty(), "a sequence has members");
  }
  return 0;
}

// One code table file in codetables/: the input's first line is the file's name (".table" is
// added), the rest its content.
#include <string>

#include "table_files.hpp"

using namespace mervane;

namespace {

std::string codetables_dir() {
  return fuzz::scratch_dir() + "/codetables";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& dir = fuzz::scratch_dir();
  fuzz::write_file(dir + "/element.table", "");
  fuzz::write_file(dir + "/sequence.def", "");
  fuzz::require(::mkdir(codetables_dir().c_str(), 0700) == 0, "a codetables directory");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  const std::size_t eol = input.find('\n');
  if (eol == std::string_view::npos) return 0;
  const std::string_view name = input.substr(0, eol);
  // A name the file system takes as one entry of the directory.
  if (name.size() > 200 || name.find_first_of(std::string_view("/\0", 2)) != name.npos) return 0;
  const std::string path = codetables_dir() + "/" + std::string(name) + ".table";
  fuzz::write_file(path, input.substr(eol + 1));
  auto tables = api::load_table_dir(fuzz::scratch_dir());
  ::unlink(path.c_str());
  if (tables) fuzz::require(tables.value().code_tables.size() <= 1, "at most the one table");
  return 0;
}

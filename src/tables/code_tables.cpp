#include "tables/code_tables.hpp"

#include <algorithm>
#include <cstring>

#include "io/directory.hpp"
#include "io/file.hpp"
#include "io/stamps.hpp"
#include "tables/csv_reader.hpp"
#include "tables/field_parsers.hpp"
#include "text/utf8.hpp"

namespace mervane {
namespace {

bool ascii_space(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Length of the white space (any Unicode White_Space) starting at text[i], or 0.
std::size_t space_at(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return ascii_space(b) ? 1 : 0;
  char32_t c = 0;
  const std::size_t n = decode_utf8(text, i, c);
  return n != 0 && is_unicode_space(c) ? n : 0;
}

// The file name without its last extension; a name starting with its only dot keeps it all.
std::string_view stem_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

}  // namespace

Status parse_code_table(std::string_view text, CodeTable& table) {
  table.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t pos = 0;
  std::string meaning;
  // Room for any usual meaning, so that growing it frees no small blocks along the way.
  meaning.reserve(256);
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    // The trim also takes the carriage return of a CR LF ending.
    line = trim_space(line);
    if (line.empty() || line.front() == '#') continue;

    // Fields are runs of non-space; the first is the key, the third on is the meaning.
    std::string_view key;
    std::size_t fields = 0;
    meaning.clear();
    const std::size_t size = line.size();
    std::size_t i = 0;
    while (i < size) {
      std::size_t n = space_at(line, i);
      if (n != 0) {
        i += n;
        continue;
      }
      const std::size_t start = i;
      while (i < size) {
        const auto b = static_cast<unsigned char>(line[i]);
        if (b < 0x80 ? ascii_space(b) : space_at(line, i) != 0) break;
        ++i;
      }
      const std::string_view word = line.substr(start, i - start);
      if (fields == 0) {
        key = word;
      } else if (fields >= 2) {
        if (fields > 2) meaning += ' ';
        meaning.append(word);
      }
      ++fields;
    }
    if (fields < 3) continue;
    MERVANE_ASSIGN(const std::uint64_t raw, parse_u64(key, "bad code table key"));
    table.insert_or_assign(raw, meaning);
  }
  return Ok{};
}

namespace {

Status read_code_table(std::unordered_map<std::uint32_t, CodeTable>& tables,
                       const std::filesystem::path& file, std::string_view stem,
                       std::vector<std::uint8_t>& buffer) {
  MERVANE_ASSIGN(const std::uint32_t code, parse_code(stem));
  MERVANE_ASSIGN(const std::size_t size, read_table_file_into(file, buffer));
  MERVANE_ASSIGN(const std::string_view text,
                 utf8_text({reinterpret_cast<const char*>(buffer.data()), size}));
  CodeTable table;
  MERVANE_TRY(parse_code_table(text, table));
  tables.insert_or_assign(code, std::move(table));
  return Ok{};
}

}  // namespace

Status load_eccodes_code_tables(TableSet& set, const std::filesystem::path& dir) {
  // Hundreds of files, rarely changed, that only give values their meanings: a reader that
  // trusts its tables for a while looks at them again less often.
  const LaggingStamps lagging;
  MERVANE_ASSIGN(const auto files, matching_files(dir, "", ".table"));
  set.code_tables.reserve(set.code_tables.size() + files.size());
  std::vector<std::uint8_t> buffer;
  for (const std::filesystem::path& file : files) {
    const std::string_view full = file.native();
    const std::string_view name = full.substr(full.rfind('/') + 1);
    const std::string_view stem = stem_of(name);
    if (utf8_valid_up_to(stem) != stem.size()) continue;
    MERVANE_TRY(in_file(read_code_table(set.code_tables, file, stem, buffer), utf8_lossy(full)));
  }
  return Ok{};
}

}  // namespace mervane

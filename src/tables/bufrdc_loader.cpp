#include "tables/bufrdc_loader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/directory.hpp"
#include "io/file.hpp"
#include "tables/bufrdc_names.hpp"
#include "tables/table_checks.hpp"
#include "text/utf8.hpp"

namespace mervane {
namespace {

namespace fs = std::filesystem;

// Table B columns (0-based): code 1-6, name 8-71, unit 73-96, scale 98-100, reference
// 102-113, width 115-117, each after one blank; the CREX columns from 119 on are not read.
constexpr std::size_t kCode = 1, kName = 8, kUnit = 73, kScale = 98, kReference = 102, kWidth = 115,
                      kElementLine = 118;
constexpr std::size_t kBlanks[] = {0, 7, 72, 97, 101, 114};

BufrError line_error(std::string_view file, std::size_t line_no, std::string_view what) {
  std::string text(file);
  text += " line ";
  text += std::to_string(line_no);
  text += ": ";
  text += what;
  return BufrError::parse(std::move(text));
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  return s;
}

bool is_blank_line(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Calls `each(line, number)` for every line, without its CR LF or LF; stops at an error.
template <class Each>
Status for_each_line(std::string_view text, Each each) {
  std::size_t number = 0;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    MERVANE_TRY(each(line, ++number));
  }
  return Ok{};
}

// A right-justified integer column. Some files put blanks between a minus and its digits.
std::optional<std::int64_t> column_int(std::string_view field) {
  field = trim_blanks(field);
  bool negative = false;
  if (!field.empty() && (field.front() == '-' || field.front() == '+')) {
    negative = field.front() == '-';
    field = trim_blanks(field.substr(1));
  }
  // Eighteen digits always fit; the widest column has twelve.
  if (field.empty() || field.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// FXXYYY as six digits with F in min_f..max_f, X at most 63 and Y at most 255.
std::optional<std::uint32_t> descriptor_code(std::string_view text, unsigned min_f,
                                             unsigned max_f) {
  if (text.size() != 6) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  const std::uint32_t f = value / 100000, x = value / 1000 % 100, y = value % 1000;
  if (f < min_f || f > max_f || x > 63 || y > 255) return std::nullopt;
  return value;
}

std::string text_column(std::string_view line, std::size_t from, std::size_t width) {
  return utf8_lossy(trim_blanks(line.substr(from, width)));
}

Status read_element_line(TableSet& set, std::string_view line, std::string_view file,
                         std::size_t line_no) {
  if (line.size() < kElementLine) {
    return line_error(file, line_no,
                      "a Table B entry needs " + std::to_string(kElementLine) +
                          " characters, this line has " + std::to_string(line.size()));
  }
  for (const std::size_t column : kBlanks) {
    if (line[column] != ' ') {
      return line_error(file, line_no, "expected a blank at column " + std::to_string(column + 1));
    }
  }
  const std::string_view code_text = line.substr(kCode, 6);
  const auto code = descriptor_code(code_text, 0, 0);
  if (!code) return line_error(file, line_no, debug_quote(code_text) + " is not a Table B code");
  const auto number = [&](std::size_t from, std::size_t width, const char* what,
                          std::int64_t min) -> Result<std::int64_t> {
    const std::string_view field = line.substr(from, width);
    const auto value = column_int(field);
    if (!value || *value < min) {
      return line_error(file, line_no, std::string("bad ") + what + " " + debug_quote(field));
    }
    return *value;
  };
  ElementDefinition e;
  e.code = *code;
  e.name = text_column(line, kName, 64);
  e.unit = text_column(line, kUnit, 24);
  // I3 and I12 columns: the scale fits 32 bits and the width 16 whatever their digits.
  MERVANE_ASSIGN(const std::int64_t scale, number(kScale, 3, "scale", -99));
  MERVANE_ASSIGN(e.reference, number(kReference, 12, "reference value", INT64_MIN));
  MERVANE_ASSIGN(const std::int64_t width, number(kWidth, 3, "width", 1));
  e.scale = static_cast<std::int32_t>(scale);
  e.width = static_cast<std::uint16_t>(width);
  if (CheckedTables::active()) MERVANE_TRY(check_element(e, file, line_no));
  set.add_element(std::move(e));
  return Ok{};
}

std::vector<std::string_view> blank_separated(std::string_view s) {
  std::vector<std::string_view> words;
  for (;;) {
    s = trim_blanks(s);
    if (s.empty()) return words;
    const std::size_t end = s.find(' ');
    words.push_back(s.substr(0, end));
    s.remove_prefix(end == std::string_view::npos ? s.size() : end);
  }
}

// The sequence being gathered, with the line that opened it for errors about its count.
struct OpenSequence {
  SequenceDefinition sequence;
  std::size_t announced = 0;
  std::size_t line_no = 0;
};

Status close_sequence(TableSet& set, std::optional<OpenSequence>& open, std::string_view file) {
  if (!open) return Ok{};
  if (open->sequence.members.size() != open->announced) {
    return line_error(file, open->line_no,
                      "sequence " + code6(open->sequence.code) + " announces " +
                          std::to_string(open->announced) + " members but lists " +
                          std::to_string(open->sequence.members.size()));
  }
  set.add_sequence(std::move(open->sequence));
  open.reset();
  return Ok{};
}

Result<std::uint32_t> member_code(std::string_view word, std::string_view file,
                                  std::size_t line_no) {
  const auto code = descriptor_code(word, 0, 3);
  if (!code) return line_error(file, line_no, debug_quote(word) + " is not a descriptor code");
  return *code;
}

Status read_sequence_line(TableSet& set, std::optional<OpenSequence>& open, std::string_view line,
                          std::string_view file, std::size_t line_no) {
  if (line[0] != ' ') return line_error(file, line_no, "expected a blank at column 1");
  const std::string_view code_text = line.substr(1, 6);
  const std::vector<std::string_view> words =
      blank_separated(line.substr(std::min<std::size_t>(7, line.size())));
  if (trim_blanks(code_text).empty()) {
    if (!open) return line_error(file, line_no, "a member line before any sequence");
    if (words.size() != 1) return line_error(file, line_no, "expected one member");
    if (open->sequence.members.size() == open->announced) {
      return line_error(file, line_no,
                        "sequence " + code6(open->sequence.code) + " has more members than the " +
                            std::to_string(open->announced) + " it announces");
    }
    MERVANE_ASSIGN(const std::uint32_t member, member_code(words[0], file, line_no));
    open->sequence.members.push_back(member);
    return Ok{};
  }
  MERVANE_TRY(close_sequence(set, open, file));
  const auto code = descriptor_code(code_text, 3, 3);
  if (!code) return line_error(file, line_no, debug_quote(code_text) + " is not a Table D code");
  if (words.size() != 2) {
    return line_error(file, line_no, "expected a member count and the first member");
  }
  const auto count = column_int(words[0]);
  if (!count || *count < 1 || words[0].front() == '-' || words[0].front() == '+') {
    return line_error(file, line_no, "bad member count " + debug_quote(words[0]));
  }
  MERVANE_ASSIGN(const std::uint32_t first, member_code(words[1], file, line_no));
  open.emplace();
  open->sequence.code = *code;
  open->sequence.members.push_back(first);
  open->announced = static_cast<std::size_t>(*count);
  open->line_no = line_no;
  return Ok{};
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The B and D files of one key.
struct KeyFiles {
  TableKey key;
  std::optional<fs::path> b, d;
};

Result<std::vector<KeyFiles>> list_files(const fs::path& dir) {
  MERVANE_ASSIGN(const auto paths, matching_files(dir, "", ""));
  std::vector<KeyFiles> found;
  // Sorted names: of two names for one file ("B...TXT", "b...txt"), the first byte-wise wins.
  for (const fs::path& path : paths) {
    const auto name = parse_bufrdc_name(path.filename().native());
    if (!name) continue;
    KeyFiles* files = nullptr;
    for (KeyFiles& f : found) {
      if (f.key == name->key) files = &f;
    }
    if (files == nullptr) files = &found.emplace_back(KeyFiles{name->key, {}, {}});
    auto& slot = name->table == BufrdcTable::B ? files->b : files->d;
    if (!slot) slot = path;
  }
  return found;
}

const KeyFiles* files_for(const std::vector<KeyFiles>& files, const TableKey& key) {
  for (const KeyFiles& f : files) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

Status load_files(TableSet& set, const KeyFiles& files) {
  if (files.b) {
    MERVANE_ASSIGN(const auto bytes,
                   in_file(read_table_file(*files.b), utf8_lossy(files.b->native())));
    MERVANE_TRY(read_bufrdc_elements(set, as_text(bytes), utf8_lossy(files.b->native())));
  }
  if (files.d) {
    MERVANE_ASSIGN(const auto bytes,
                   in_file(read_table_file(*files.d), utf8_lossy(files.d->native())));
    MERVANE_TRY(read_bufrdc_sequences(set, as_text(bytes), utf8_lossy(files.d->native())));
  }
  return Ok{};
}

// The WMO-only files and the exact key's own, when it has its own.
struct Chosen {
  const KeyFiles* wmo;
  const KeyFiles* local;
};

Chosen choose(const std::vector<KeyFiles>& files, const TableKey& key) {
  const TableKey wmo = wmo_key(key);
  return {files_for(files, wmo), key == wmo ? nullptr : files_for(files, key)};
}

}  // namespace

Status read_bufrdc_elements(TableSet& set, std::string_view text, std::string_view file) {
  return for_each_line(text, [&](std::string_view line, std::size_t line_no) -> Status {
    if (is_blank_line(line)) return Ok{};
    return read_element_line(set, line, file, line_no);
  });
}

Status read_bufrdc_sequences(TableSet& set, std::string_view text, std::string_view file) {
  std::optional<OpenSequence> open;
  MERVANE_TRY(for_each_line(text, [&](std::string_view line, std::size_t line_no) -> Status {
    if (is_blank_line(line)) return Ok{};
    return read_sequence_line(set, open, line, file, line_no);
  }));
  return close_sequence(set, open, file);
}

bool is_bufrdc_dir(const fs::path& dir) {
  if (path_kind(dir) != PathKind::Directory) return false;
  auto files = list_files(dir);
  return files && !files.value().empty();
}

Result<TableSet> from_bufrdc_dir(const fs::path& dir, const TableKey& key) {
  MERVANE_ASSIGN(const auto files, list_files(dir));
  const Chosen chosen = choose(files, key);
  if (chosen.wmo == nullptr && chosen.local == nullptr) {
    return BufrError::parse(
        "no B or D table file in " + utf8_lossy(dir.native()) + " for master table " +
        std::to_string(key.master_table) + " version " + std::to_string(key.master_version) +
        ", centre " + std::to_string(key.centre) + ", sub-centre " + std::to_string(key.subcentre) +
        ", local version " + std::to_string(key.local_version));
  }
  TableSet set;
  if (chosen.wmo != nullptr) MERVANE_TRY(load_files(set, *chosen.wmo));
  if (chosen.local != nullptr) MERVANE_TRY(load_files(set, *chosen.local));
  return set;
}

Result<TableSet> from_bufrdc_dir_local(const fs::path& dir, const TableKey& key) {
  MERVANE_ASSIGN(const auto files, list_files(dir));
  const Chosen chosen = choose(files, key);
  TableSet local;
  if (chosen.local == nullptr) return local;
  MERVANE_TRY(load_files(local, *chosen.local));
  if (chosen.wmo == nullptr) return local;
  // Local files often repeat the whole WMO table of their master version: only what it lacks
  // is local, so that newer master tables underneath keep their own entries.
  TableSet wmo;
  MERVANE_TRY(load_files(wmo, *chosen.wmo));
  std::erase_if(local.elements, [&](const auto& entry) { return wmo.element(entry.first); });
  std::erase_if(local.sequences, [&](const auto& entry) { return wmo.sequence(entry.first); });
  return local;
}

}  // namespace mervane

#include "tables/store_loader.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "io/file.hpp"
#include "text/utf8.hpp"

namespace mervane {
namespace {

constexpr std::string_view kMagic = "MERVTBLS";
constexpr std::uint32_t kFormat = 1;
constexpr std::size_t kHeader = 16;

// The sections, in file order, and the words in one record of each.
enum Section : std::size_t {
  StringOffsets,
  StringBytes,
  Elements,
  Sequences,
  Members,
  CodeTables,
  Entries,
  Sets,
  Refs,
  Names,
  SectionCount,
};
constexpr std::size_t kRecordWords[SectionCount] = {1, 0, 9, 3, 1, 2, 3, 12, 1, 3};

constexpr std::uint32_t kLocal = 1;
constexpr std::uint32_t kNamed19 = 2;

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool range_fits(TableStore::Range range, std::uint64_t size) {
  return std::uint64_t{range.first} + range.count <= size;
}

std::string n(std::uint64_t value) {
  return std::to_string(value);
}

}  // namespace

Result<TableStore> TableStore::from_bytes(std::vector<std::uint8_t> bytes, std::string label) {
  TableStore store;
  store.bytes_ = std::move(bytes);
  store.label_ = std::move(label);
  MERVANE_TRY(store.check());
  return store;
}

bool is_table_store(const std::filesystem::path& path) {
  const std::filesystem::path file =
      path_kind(path) == PathKind::Directory ? path / "tables.bin" : path;
  return file_starts_with(file, kMagic);
}

Result<TableStore> TableStore::open(const std::filesystem::path& path) {
  const std::filesystem::path file =
      path_kind(path) == PathKind::Directory ? path / "tables.bin" : path;
  MERVANE_ASSIGN(auto bytes, in_file(read_table_file(file), utf8_lossy(file.native())));
  return from_bytes(std::move(bytes), utf8_lossy(file.native()));
}

std::uint32_t TableStore::word(std::size_t section, std::size_t index) const {
  return le32(bytes_.data() + sections_[section].first + 4 * index);
}

std::string_view TableStore::string(std::uint32_t id) const {
  const std::uint32_t begin = word(StringOffsets, id);
  const std::uint32_t end = word(StringOffsets, id + std::size_t{1});
  return {reinterpret_cast<const char*>(bytes_.data()) + sections_[StringBytes].first + begin,
          end - begin};
}

Status TableStore::check() {
  const auto damaged = [&](const std::string& what) -> BufrError {
    return BufrError::parse("damaged table store " + label_ + ": " + what);
  };
  const std::size_t size = bytes_.size();
  if (size < kHeader ||
      std::string_view(reinterpret_cast<const char*>(bytes_.data()), kMagic.size()) != kMagic) {
    return damaged("not a table store");
  }
  const std::uint32_t format = le32(&bytes_[8]);
  if (format != kFormat) return damaged("format " + n(format) + ", not " + n(kFormat));
  const std::uint32_t sections = le32(&bytes_[12]);
  if (sections != SectionCount) {
    return damaged(n(sections) + " sections, not " + n(SectionCount));
  }
  if (size < kHeader + 8 * SectionCount) return damaged("the section list is cut short");

  // Every section lies in the file, aligned, and holds whole records.
  sections_.resize(SectionCount);
  std::uint64_t records[SectionCount] = {};
  for (std::size_t s = 0; s < SectionCount; ++s) {
    const Range range{le32(&bytes_[kHeader + 8 * s]), le32(&bytes_[kHeader + 8 * s + 4])};
    if (!range_fits(range, size)) {
      return damaged("section " + n(s) + " (" + n(range.count) + " bytes at " + n(range.first) +
                     ") runs past the end of the file (" + n(size) + " bytes)");
    }
    if (range.first % 4 != 0) return damaged("section " + n(s) + " is not aligned");
    if (kRecordWords[s] != 0) {
      const std::uint64_t record = 4 * kRecordWords[s];
      if (range.count % record != 0) {
        return damaged("section " + n(s) + " holds " + n(range.count) +
                       " bytes, not a multiple of " + n(record));
      }
      records[s] = range.count / record;
    }
    sections_[s] = range;
  }

  // Strings: rising offsets that end with the bytes, each string UTF-8.
  if (records[StringOffsets] == 0) return damaged("the string offsets are missing");
  const std::uint64_t strings = records[StringOffsets] - 1;
  if (word(StringOffsets, 0) != 0) return damaged("the first string does not start at 0");
  for (std::uint64_t i = 0; i < strings; ++i) {
    const std::uint32_t begin = word(StringOffsets, i);
    const std::uint32_t end = word(StringOffsets, i + 1);
    if (end < begin || end > sections_[StringBytes].count) {
      return damaged("string " + n(i) + " runs from " + n(begin) + " to " + n(end) + " of " +
                     n(sections_[StringBytes].count) + " bytes");
    }
    if (!is_valid_utf8(string(static_cast<std::uint32_t>(i)))) {
      return damaged("string " + n(i) + " is not UTF-8");
    }
  }
  const auto check_string = [&](const char* what, std::uint64_t index, std::uint32_t id) -> Status {
    if (id >= strings) {
      return damaged(std::string(what) + " " + n(index) + " names string " + n(id) + " of " +
                     n(strings));
    }
    return Ok{};
  };

  for (std::uint64_t i = 0; i < records[Elements]; ++i) {
    for (std::size_t f = 1; f <= 4; ++f)
      MERVANE_TRY(check_string("element", i, word(Elements, 9 * i + f)));
    if (word(Elements, 9 * i + 8) > 0xFFFF) {
      return damaged("element " + n(i) + " is " + n(word(Elements, 9 * i + 8)) + " bits wide");
    }
  }
  for (std::uint64_t i = 0; i < records[Sequences]; ++i) {
    const Range members{word(Sequences, 3 * i + 1), word(Sequences, 3 * i + 2)};
    if (!range_fits(members, records[Members])) {
      return damaged("sequence " + n(i) + " lists members past the " + n(records[Members]) +
                     " held");
    }
  }
  for (std::uint64_t i = 0; i < records[CodeTables]; ++i) {
    const Range entries{word(CodeTables, 2 * i), word(CodeTables, 2 * i + 1)};
    if (!range_fits(entries, records[Entries])) {
      return damaged("code table " + n(i) + " lists entries past the " + n(records[Entries]) +
                     " held");
    }
  }
  for (std::uint64_t i = 0; i < records[Entries]; ++i)
    MERVANE_TRY(check_string("code table entry", i, word(Entries, 3 * i + 2)));
  for (std::uint64_t i = 0; i < records[Names]; ++i) {
    MERVANE_TRY(check_string("name", i, word(Names, 3 * i + 1)));
    MERVANE_TRY(check_string("name", i, word(Names, 3 * i + 2)));
  }

  // Table sets: fields that fit their section 1 widths, references to held records.
  sets_.reserve(records[Sets]);
  for (std::uint64_t i = 0; i < records[Sets]; ++i) {
    const auto w = [&](std::size_t f) { return word(Sets, 12 * i + f); };
    SetRecord set{w(0), w(1), w(2), w(3), w(4), w(5), {w(6), w(7)}, {w(8), w(9)}, {w(10), w(11)}};
    if (set.master_table > 0xFF || set.master_version > 0xFF || set.local_version > 0xFF ||
        set.centre > 0xFFFF || set.subcentre > 0xFFFF || set.flags > (kLocal | kNamed19)) {
      return damaged("table set " + n(i) + " has a field out of range");
    }
    const Range pairs{set.code_tables.first, set.code_tables.count * 2};
    if (!range_fits(set.elements, records[Refs]) || !range_fits(set.sequences, records[Refs]) ||
        set.code_tables.count > 0x7FFFFFFF || !range_fits(pairs, records[Refs])) {
      return damaged("table set " + n(i) + " lists references past the " + n(records[Refs]) +
                     " held");
    }
    const auto refs_below = [&](Range range, std::uint64_t step, std::uint64_t limit,
                                const char* what) -> Status {
      for (std::uint64_t k = 0; k < range.count; k += step) {
        const std::uint32_t id = word(Refs, range.first + k);
        if (id >= limit) {
          return damaged("table set " + n(i) + " names " + what + " " + n(id) + " of " + n(limit));
        }
      }
      return Ok{};
    };
    MERVANE_TRY(refs_below(set.elements, 1, records[Elements], "element"));
    MERVANE_TRY(refs_below(set.sequences, 1, records[Sequences], "sequence"));
    MERVANE_TRY(refs_below({pairs.first + 1, pairs.count}, 2, records[CodeTables], "code table"));
    sets_.push_back(set);
  }
  return Ok{};
}

std::vector<std::uint8_t> TableStore::master_versions(std::uint8_t master_table) const {
  std::vector<std::uint8_t> versions;
  for (const SetRecord& set : sets_) {
    if ((set.flags & kLocal) == 0 && set.master_table == master_table) {
      versions.push_back(static_cast<std::uint8_t>(set.master_version));
    }
  }
  std::sort(versions.begin(), versions.end());
  versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
  return versions;
}

void TableStore::add_set(TableSet& set, const SetRecord& record) const {
  set.elements.reserve(set.elements.size() + record.elements.count);
  for (std::uint32_t k = 0; k < record.elements.count; ++k) {
    const std::size_t at = 9 * std::size_t{word(Refs, record.elements.first + k)};
    ElementDefinition e;
    e.code = word(Elements, at);
    e.abbreviation = string(word(Elements, at + 1));
    e.element_type = string(word(Elements, at + 2));
    e.name = string(word(Elements, at + 3));
    e.unit = string(word(Elements, at + 4));
    e.scale = static_cast<std::int32_t>(word(Elements, at + 5));
    e.reference = static_cast<std::int64_t>(std::uint64_t{word(Elements, at + 6)} |
                                            std::uint64_t{word(Elements, at + 7)} << 32);
    e.width = static_cast<std::uint16_t>(word(Elements, at + 8));
    set.add_element(std::move(e));
  }
  set.sequences.reserve(set.sequences.size() + record.sequences.count);
  for (std::uint32_t k = 0; k < record.sequences.count; ++k) {
    const std::size_t at = 3 * std::size_t{word(Refs, record.sequences.first + k)};
    SequenceDefinition s;
    s.code = word(Sequences, at);
    const std::uint32_t first = word(Sequences, at + 1);
    const std::uint32_t count = word(Sequences, at + 2);
    s.members.reserve(count);
    for (std::uint32_t m = 0; m < count; ++m)
      s.members.push_back(word(Members, std::size_t{first} + m));
    set.add_sequence(std::move(s));
  }
  set.code_tables.reserve(set.code_tables.size() + record.code_tables.count);
  for (std::uint32_t k = 0; k < record.code_tables.count; ++k) {
    const std::size_t pair = std::size_t{record.code_tables.first} + 2 * std::size_t{k};
    const std::uint32_t code = word(Refs, pair);
    const std::size_t at = 2 * std::size_t{word(Refs, pair + 1)};
    const std::uint32_t first = word(CodeTables, at);
    const std::uint32_t count = word(CodeTables, at + 1);
    CodeTable table;
    table.reserve(count);
    for (std::uint32_t m = 0; m < count; ++m) {
      const std::size_t entry = 3 * (std::size_t{first} + m);
      const std::uint64_t figure =
          std::uint64_t{word(Entries, entry)} | std::uint64_t{word(Entries, entry + 1)} << 32;
      table.insert_or_assign(figure, std::string(string(word(Entries, entry + 2))));
    }
    set.code_tables.insert_or_assign(code, std::move(table));
  }
}

Result<TableSet> TableStore::load(const TableKey& key, bool with_local) const {
  const auto master = std::find_if(sets_.begin(), sets_.end(), [&](const SetRecord& s) {
    return (s.flags & kLocal) == 0 && s.master_table == key.master_table &&
           s.master_version == key.master_version;
  });
  if (master == sets_.end()) {
    return BufrError::parse("table store " + label_ + " holds no master table " +
                            n(key.master_table) + " version " + n(key.master_version));
  }
  TableSet set;
  add_set(set, *master);
  if (with_local) lay_local(set, key);
  return set;
}

const TableStore::SetRecord* TableStore::local_set(const TableKey& key) const {
  if (key.local_version == 0) return nullptr;
  const std::uint32_t flags = kLocal | (key.master_version == 19 ? kNamed19 : 0);
  for (const SetRecord& s : sets_) {
    if (s.flags == flags && s.master_table == key.master_table &&
        s.local_version == key.local_version && s.centre == key.centre &&
        s.subcentre == key.subcentre) {
      return &s;
    }
  }
  return nullptr;
}

bool TableStore::holds_local(const TableKey& key) const {
  return local_set(key) != nullptr;
}

bool TableStore::lay_local(TableSet& set, const TableKey& key) const {
  const SetRecord* found = local_set(key);
  if (found != nullptr) add_set(set, *found);
  return found != nullptr;
}

std::vector<LocalSetKey> TableStore::local_sets() const {
  std::vector<LocalSetKey> keys;
  for (const SetRecord& s : sets_) {
    if ((s.flags & kLocal) == 0) continue;
    keys.push_back({static_cast<std::uint8_t>(s.master_table),
                    static_cast<std::uint8_t>(s.local_version),
                    static_cast<std::uint16_t>(s.centre), static_cast<std::uint16_t>(s.subcentre),
                    (s.flags & kNamed19) != 0});
  }
  return keys;
}

std::vector<ElementName> TableStore::names() const {
  const std::size_t count = sections_[Names].count / 12;
  std::vector<ElementName> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    names.push_back({word(Names, 3 * i), std::string(string(word(Names, 3 * i + 1))),
                     std::string(string(word(Names, 3 * i + 2)))});
  }
  return names;
}

}  // namespace mervane

#include "tables/carried_tables.hpp"

#include <optional>
#include <string_view>

#include "descriptor/descriptor.hpp"
#include "tables/table_checks.hpp"

namespace mervane {

namespace {

constexpr std::uint32_t kTableAEntry = 1;
constexpr std::uint32_t kTableALine1 = 2;
constexpr std::uint32_t kTableALine2 = 3;
constexpr std::uint32_t kDescriptorF = 10;
constexpr std::uint32_t kDescriptorX = 11;
constexpr std::uint32_t kDescriptorY = 12;
constexpr std::uint32_t kNameLine1 = 13;
constexpr std::uint32_t kNameLine2 = 14;
constexpr std::uint32_t kUnitsName = 15;
constexpr std::uint32_t kScaleSign = 16;
constexpr std::uint32_t kScale = 17;
constexpr std::uint32_t kReferenceSign = 18;
constexpr std::uint32_t kReference = 19;
constexpr std::uint32_t kDataWidth = 20;
constexpr std::uint32_t kSequenceMember = 30;
// The characters of a 205YYY (NCEP's Table D names) take this place among the class 0 codes.
constexpr std::uint32_t kCharacters = 1000;
// A decode trims the spaces that end a text; a first line is padded back to its 32 characters
// so that a word running on into the second line stays apart from the one before it.
constexpr std::size_t kLineLength = 32;
constexpr std::size_t kMnemonicLength = 8;

// One class 0 value or inserted text; `text` is empty when the value is missing.
struct Field {
  std::uint32_t code;
  std::optional<std::string_view> text;
};

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<std::uint64_t> digits(std::string_view text) {
  text = trimmed(text);
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

std::string quoted(std::string_view text) {
  // Appended, not "lit" + string: GCC 12 at -O3 warns falsely (-Wrestrict) on the latter.
  std::string out;
  out.reserve(text.size() + 2);
  out.append(1, '"').append(text).append(1, '"');
  return out;
}

// NCEP's names: the mnemonic in the first eight characters, the description after them.
void split_name(std::string_view full, std::string& mnemonic, std::string& description) {
  mnemonic = std::string(trimmed(full.substr(0, std::min(full.size(), kMnemonicLength))));
  description =
      full.size() > kMnemonicLength ? std::string(trimmed(full.substr(kMnemonicLength))) : "";
}

std::string two_lines(std::string_view first, std::optional<std::string_view> second) {
  std::string full(first);
  if (second && !second->empty()) {
    if (full.size() < kLineLength) full.resize(kLineLength, ' ');
    full.append(*second);
  }
  return full;
}

class EntryReader {
 public:
  explicit EntryReader(std::vector<Field> fields) : fields_(std::move(fields)) {}

  Result<CarriedTables> read() {
    while (at_ < fields_.size()) {
      const std::uint32_t code = fields_[at_].code;
      if (code == kTableAEntry) {
        ++entries_;
        MERVANE_TRY(category());
      } else if (code == kDescriptorF) {
        ++entries_;
        MERVANE_TRY(element_or_sequence());
      } else {
        ++at_;
      }
    }
    return std::move(out_);
  }

 private:
  bool next_is(std::uint32_t code) const {
    return at_ < fields_.size() && fields_[at_].code == code;
  }

  // The field `code` when it comes next (its text empty when missing), else nothing.
  std::optional<std::optional<std::string_view>> take(std::uint32_t code) {
    if (!next_is(code)) return std::nullopt;
    return fields_[at_++].text;
  }

  // The text of field `code`, which must come next and not be missing.
  Result<std::string_view> need(std::uint32_t code, const char* what) {
    auto field = take(code);
    if (!field || !*field) return fault(std::string("lacks its ") + what);
    return **field;
  }

  BufrError fault(const std::string& what) const {
    return BufrError::bad_table_entry(label_ + " " + what);
  }

  Status category() {
    label_ = "table entry " + std::to_string(entries_) + " (Table A)";
    MERVANE_ASSIGN(const std::string_view number, need(kTableAEntry, "category number"));
    const auto line1 = take(kTableALine1);
    const auto line2 = take(kTableALine2);
    CategoryEntry entry;
    entry.number = std::string(trimmed(number));
    split_name(
        two_lines(line1 && *line1 ? **line1 : std::string_view(), line2 ? *line2 : std::nullopt),
        entry.mnemonic, entry.description);
    out_.categories.push_back(std::move(entry));
    return Ok{};
  }

  Status element_or_sequence() {
    label_ = "table entry " + std::to_string(entries_);
    MERVANE_ASSIGN(const std::string_view f_text, need(kDescriptorF, "F descriptor"));
    MERVANE_ASSIGN(const std::string_view x_text, need(kDescriptorX, "X descriptor"));
    MERVANE_ASSIGN(const std::string_view y_text, need(kDescriptorY, "Y descriptor"));
    const std::string_view f = trimmed(f_text);
    if (f != "0" && f != "3") {
      return fault("has F " + quoted(f_text) + ", not 0 (Table B) or 3 (Table D)");
    }
    const auto x = digits(x_text);
    if (!x || *x > 63) return fault("has X " + quoted(x_text) + ", not a number from 0 to 63");
    const auto y = digits(y_text);
    if (!y || *y > 255) return fault("has Y " + quoted(y_text) + ", not a number from 0 to 255");
    const auto code = static_cast<std::uint32_t>(*x * 1000 + *y);
    if (f == "0") {
      label_ = "Table B entry " + code6(code);
      return element(code);
    }
    label_ = "Table D entry " + code6(300000 + code);
    return sequence(300000 + code);
  }

  // A sign ("+", "-" or none) and the digits after it.
  Result<std::int64_t> signed_number(std::uint32_t sign_code, std::uint32_t code,
                                     const char* what) {
    const auto sign = take(sign_code);
    MERVANE_ASSIGN(const std::string_view text, need(code, what));
    const std::string_view sign_text = sign && *sign ? trimmed(**sign) : std::string_view();
    if (sign_text != "" && sign_text != "+" && sign_text != "-") {
      return fault("has the sign " + quoted(sign_text) + " before its " + what + ", not + or -");
    }
    const auto n = digits(text);
    if (!n) return fault("has the " + std::string(what) + " " + quoted(text) + ", not a number");
    const auto value = static_cast<std::int64_t>(*n);
    return sign_text == "-" ? -value : value;
  }

  Status element(std::uint32_t code) {
    ElementDefinition e;
    e.code = code;
    MERVANE_ASSIGN(const std::string_view line1, need(kNameLine1, "element name"));
    const auto line2 = take(kNameLine2);
    split_name(two_lines(line1, line2 ? *line2 : std::nullopt), e.abbreviation, e.name);
    if (e.name.empty()) e.name = e.abbreviation;
    MERVANE_ASSIGN(const std::string_view unit, need(kUnitsName, "units name"));
    e.unit = std::string(trimmed(unit));
    if (e.unit.empty()) return fault("has no units name");
    MERVANE_ASSIGN(const std::int64_t scale, signed_number(kScaleSign, kScale, "units scale"));
    MERVANE_ASSIGN(e.reference, signed_number(kReferenceSign, kReference, "reference value"));
    MERVANE_ASSIGN(const std::string_view width_text, need(kDataWidth, "data width"));
    const auto width = digits(width_text);
    if (!width || *width > UINT16_MAX) {
      return fault("has the data width " + quoted(width_text) + ", not a number");
    }
    // Beyond any limit element_fault sets, so that the check below names it.
    e.scale = static_cast<std::int32_t>(std::clamp<std::int64_t>(scale, -1000, 1000));
    e.width = static_cast<std::uint16_t>(*width);
    const ValueKind kind = value_kind(e.unit);
    e.element_type = kind == ValueKind::Text   ? "string"
                     : kind == ValueKind::Code ? "code"
                     : kind == ValueKind::Flag ? "flags"
                                               : "long";
    if (auto problem = element_fault(e)) return fault("has " + *problem);
    out_.elements.push_back(std::move(e));
    return Ok{};
  }

  Status sequence(std::uint32_t code) {
    CarriedSequence s;
    s.sequence.code = code;
    if (auto name = take(kCharacters)) {
      split_name(*name ? **name : std::string_view(), s.mnemonic, s.description);
    }
    while (auto member = take(kSequenceMember)) {
      const std::size_t number = s.sequence.members.size() + 1;
      if (!*member) return fault("has member " + std::to_string(number) + " missing");
      const std::string_view text = trimmed(**member);
      const auto n = text.size() == 6 ? digits(text) : std::nullopt;
      if (!n || descriptor_f(static_cast<std::uint32_t>(*n)) > 3 ||
          descriptor_x(static_cast<std::uint32_t>(*n)) > 63 || *n % 1000 > 255) {
        return fault("has member " + std::to_string(number) + " " + quoted(**member) +
                     ", which is no descriptor");
      }
      s.sequence.members.push_back(static_cast<std::uint32_t>(*n));
    }
    if (s.sequence.members.empty()) return fault("has no members");
    out_.sequences.push_back(std::move(s));
    return Ok{};
  }

  std::vector<Field> fields_;
  std::size_t at_ = 0;
  std::size_t entries_ = 0;
  std::string label_;
  CarriedTables out_;
};

}  // namespace

Result<CarriedTables> read_carried_tables(const DecodedSubsets& decoded) {
  std::vector<Field> fields;
  for (std::size_t s = 0; s < decoded.subsets; ++s) {
    for (std::size_t i = 0, n = decoded.subset_size(s); i < n; ++i) {
      const DecodedValue& v = decoded.at(s, i);
      const bool characters = v.name == &kCharacterInsertionName;
      if (!characters && (descriptor_f(v.descriptor) != 0 || descriptor_x(v.descriptor) != 0)) {
        continue;
      }
      const std::optional<std::string_view> text = v.raw_text(decoded.texts);
      fields.push_back(Field{characters ? kCharacters : v.descriptor, text});
    }
  }
  return EntryReader(std::move(fields)).read();
}

Result<TableSet> lay_over(const TableSet& base, std::span<const ElementDefinition> elements,
                          std::span<const SequenceDefinition> sequences) {
  TableSet set = base;
  for (const ElementDefinition& e : elements) {
    if (descriptor_f(e.code) != 0 || descriptor_x(e.code) > 63 || e.code % 1000 > 255) {
      return BufrError::bad_table_entry("Table B entry " + code6(e.code) + " is no element");
    }
    if (auto problem = element_fault(e)) {
      return BufrError::bad_table_entry("Table B entry " + code6(e.code) + " has " + *problem);
    }
    set.add_element(e);
  }
  for (const SequenceDefinition& s : sequences) {
    if (descriptor_f(s.code) != 3 || descriptor_x(s.code) > 63 || s.code % 1000 > 255) {
      return BufrError::bad_table_entry("Table D entry " + code6(s.code) + " is no sequence");
    }
    set.add_sequence(s);
  }
  return set;
}

}  // namespace mervane

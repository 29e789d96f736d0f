#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/level_tree.hpp"
#include "data/pod_array.hpp"

namespace mervane {

// The texts of one decode, one after another; a character value refers to its text here, so
// no value owns text of its own, and the subsets of a compressed text column share one copy.
class TextStore {
 public:
  // Plain, so that a value can hold it in a union.
  struct Ref {
    std::uint32_t offset;
    std::uint32_t length;
  };

  Ref add(std::string_view text) {
    const Ref ref{static_cast<std::uint32_t>(data_.size()),
                  static_cast<std::uint32_t>(text.size())};
    data_.append(text);
    return ref;
  }
  std::string_view get(Ref ref) const {
    return std::string_view(data_).substr(ref.offset, ref.length);
  }
  std::size_t size() const { return data_.size(); }
  // Empty, keeping the storage.
  void clear() { data_.clear(); }

 private:
  std::string data_;
};

// One value read from section 4: an element, an associated field or an operator marker. It
// allocates nothing: its name and meaning belong to the tables (or are the fixed names below),
// its text to the decode's TextStore.
struct DecodedValue {
  std::uint32_t descriptor = 0;
  // The scale a numeric value was read with, operators included; what tells a whole number.
  std::int16_t scale = 0;
  bool has_number : 1 = false;
  bool has_raw : 1 = false;
  bool has_text : 1 = false;
  const std::string* name = nullptr;
  const std::string* meaning = nullptr;  // the code-table meaning of `raw`, if any
  double number = 0.0;                   // raw_value, when has_number
  // A value has an integer read from the bits or a text, never both.
  union {
    std::uint64_t raw = 0;  // when has_raw
    TextStore::Ref text;    // raw_text, when has_text
  };

  std::optional<double> raw_value() const {
    return has_number ? std::optional<double>(number) : std::nullopt;
  }
  std::optional<std::uint64_t> raw_integer() const {
    return has_raw ? std::optional<std::uint64_t>(raw) : std::nullopt;
  }
  std::optional<std::string_view> raw_text(const TextStore& texts) const {
    return has_text ? std::optional<std::string_view>(texts.get(text)) : std::nullopt;
  }
};

// The names of values that are not elements of the tables.
extern const std::string kOperatorName;
extern const std::string kAssociatedFieldName;
extern const std::string kCharacterInsertionName;  // the characters of 205YYY
extern const std::string kUnknownElementName;      // a local element announced by 206YYY

// The values of one message. An uncompressed message keeps them subset after subset, with the
// start of each subset; a compressed one keeps them column after column, every column holding
// one value per subset.
struct DecodedSubsets {
  // Grown by realloc, which remaps the pages of a large block rather than holding it twice
  // while it copies: the peak of a decode stays at what it keeps.
  PodArray<DecodedValue> values;
  std::size_t subsets = 0;
  bool column_major = false;
  std::vector<std::size_t> subset_starts;  // when not column_major
  std::size_t columns = 0;                 // when column_major
  TextStore texts;
  std::uint64_t unread_bits = 0;  // of section 4, after the last value
  // The level node of each value, in the order of `values`, and the replications that number
  // the nodes.
  PodArray<std::uint32_t> levels;
  LevelNodes level_nodes;
  // The new reference values (203YYY) read, which are no values of a subset but are needed to
  // write it again: each before the value at `position` of its subset, or of every subset
  // (compressed, where one serves all).
  struct DefinedReference {
    static constexpr std::size_t kEverySubset = SIZE_MAX;
    std::size_t subset;
    std::size_t position;
    std::uint32_t code;
    std::int64_t value;
  };
  std::vector<DefinedReference> new_references;

  std::size_t subset_size(std::size_t subset) const {
    if (column_major) return columns;
    const std::size_t end = subset + 1 < subsets ? subset_starts[subset + 1] : values.size();
    return end - subset_starts[subset];
  }
  std::size_t index_of(std::size_t subset, std::size_t i) const {
    return column_major ? i * subsets + subset : subset_starts[subset] + i;
  }
  const DecodedValue& at(std::size_t subset, std::size_t i) const {
    return values[index_of(subset, i)];
  }
};

// `scale` as a record keeps it; no real scale comes near the bounds.
inline std::int16_t record_scale(std::int64_t scale) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(scale, INT16_MIN, INT16_MAX));
}

// The number as the repr shows it: shortest round-trip digits, positional from 1e-4 up to
// 1e16 (with a digit after the point), scientific otherwise; "inf", "-inf" and "nan" as Python.
std::string format_number(double value);

// "DecodedValue(012101, Some(273.15))" and its kin.
std::string value_repr(const DecodedValue& value, const TextStore& texts);

}  // namespace mervane

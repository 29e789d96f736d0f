#pragma once

#include <span>
#include <string>
#include <vector>

#include "data/decoded_value.hpp"
#include "error/result.hpp"
#include "tables/table_set.hpp"

namespace mervane {

// The tables a table message (data category 11) carries in its values, written with the class 0
// elements: NCEP's files begin with such messages, defining the local entries the messages after
// them use. Names follow NCEP's layout: a mnemonic in the first eight characters, a description
// after it.

// One Table A entry: the data category it numbers and what it holds.
struct CategoryEntry {
  std::string number;
  std::string mnemonic;
  std::string description;
};

// One Table D entry, with its name.
struct CarriedSequence {
  SequenceDefinition sequence;
  std::string mnemonic;
  std::string description;
};

// Table B entries have the mnemonic as their abbreviation and the description as their name
// (the mnemonic when there is none).
struct CarriedTables {
  std::vector<CategoryEntry> categories;
  std::vector<ElementDefinition> elements;
  std::vector<CarriedSequence> sequences;
};

// The entries in the values of a table message, in their order. An entry starts at 000001
// (Table A) or 000010 (Table B or D, by its F); the class 0 values outside entries are passed
// over. An entry that no decode could use (a field missing or not a number, a width or scale
// beyond what a message can have, a member that is no descriptor) is a BadTableEntry error.
Result<CarriedTables> read_carried_tables(const DecodedSubsets& decoded);

// `base` with `elements` and `sequences` laid over it (replacing its entries of the same codes);
// BadTableEntry for an entry no decode could use.
Result<TableSet> lay_over(const TableSet& base, std::span<const ElementDefinition> elements,
                          std::span<const SequenceDefinition> sequences);

}  // namespace mervane

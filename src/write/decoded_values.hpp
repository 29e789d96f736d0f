#pragma once

#include <span>
#include <vector>

#include "data/decoded_value.hpp"
#include "tables/table_set.hpp"
#include "write/write_value.hpp"

namespace mervane {

// A decoded value as the writer takes it back: its number (an associated field's integer), its
// text (`texts` holds it and must outlive the value), or missing, meant for its descriptor. A
// text element or the characters of 205YYY is a text even when missing; `tables` are those
// it was decoded with.
WriteValue write_value_of(const DecodedValue& v, const TextStore& texts, const TableSet& tables);

// Every subset of a decode, so taken back.
std::vector<std::vector<WriteValue>> write_values_of(const DecodedSubsets& decoded,
                                                     const TableSet& tables);

}  // namespace mervane

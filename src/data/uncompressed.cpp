#include "data/uncompressed.hpp"

#include <algorithm>

#include "data/element_reader.hpp"
#include "data/walk.hpp"
#include "data/walk_budget.hpp"

namespace mervane {
namespace {

// Reads one value per element, subset after subset, straight into the output list.
class UncompressedWalk : public DescriptorWalk<UncompressedWalk> {
 public:
  static constexpr const char* kDepthText = "descriptor decode exceeded recursion depth";
  static constexpr bool kAbsentIndicatorIsZero = false;

  UncompressedWalk(const TableSet& tables, BitReader& reader, std::vector<DecodedValue>& values,
                   WalkBudget& budget)
      : DescriptorWalk(tables), reader_(reader), values_(values), budget_(budget) {}

  ValueCodingState& state() { return state_; }

 private:
  friend class DescriptorWalk<UncompressedWalk>;

  Status step() { return budget_.step(values_.size()); }

  Status associated_field(std::uint8_t width) {
    return read_associated_field(reader_, width, values_);
  }

  Result<Number> element(const ElementDefinition& d) {
    return read_element(d, tables_, reader_, state_, values_);
  }

  Result<std::uint64_t> factor(const ElementDefinition& d) {
    MERVANE_ASSIGN(const Number number, read_element(d, tables_, reader_, state_, values_));
    return replication_count(number);
  }

  Status bitmapped(const ElementDefinition& d) {
    MERVANE_TRY(read_element(d, tables_, reader_, state_, values_));
    return Ok{};
  }

  Status marker(std::uint32_t code) {
    values_.push_back(operator_marker(code));
    return Ok{};
  }

  BitReader& reader_;
  std::vector<DecodedValue>& values_;
  WalkBudget& budget_;
};

}  // namespace

Result<DecodedSubsets> decode_uncompressed_subsets(const BufrMessage& message,
                                                   const TableSet& tables, BitReader& reader,
                                                   DecodeLimits limits) {
  DecodedSubsets out;
  std::vector<DecodedValue>& values = out.values;
  out.subset_starts.reserve(message.number_of_subsets);
  // Values take a dozen bits or so; a guess saves most regrowth and costs only address space.
  values.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(reader.bits_available() / 16, 1 << 20)));
  WalkBudget budget(reader.bits_available(), limits, "descriptor decode");
  UncompressedWalk walk(tables, reader, values, budget);
  std::uint64_t text_counter = 0;
  for (unsigned subset = 0; subset < message.number_of_subsets; ++subset) {
    out.subset_starts.push_back(values.size());
    walk.state().reset(text_counter);
    MERVANE_TRY(walk.walk(message.unexpanded_descriptors, 0));
    text_counter = walk.state().text_counter;
  }
  return out;
}

}  // namespace mervane

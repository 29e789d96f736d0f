#include "walk/expand.hpp"

#include <string>

#include "descriptor/descriptor.hpp"
#include "descriptor/operators.hpp"
#include "descriptor/replication.hpp"
#include "walk/descent.hpp"

namespace mervane {
namespace {

// Expansion lists the codes whatever the coding rules make of them (an element no table
// defines, an operator whose bits the decoder does not read, a bitmapped read with no bitmap),
// so it walks the descent alone rather than the coding walk.
class Expansion {
 public:
  Expansion(const TableSet& tables, std::vector<std::uint32_t>& out) : tables_(tables), out_(out) {}

  static constexpr const char* depth_text() {
    return "sequence expansion exceeded recursion depth";
  }

  // Codes visited so far, not repetitions: bounds the work of nested fixed replications.
  Status charge_step() {
    if (++steps_ > kMaxExpansionSteps) {
      return BufrError::parse("descriptor expansion exceeded " +
                              std::to_string(kMaxExpansionSteps) + " steps");
    }
    return Ok{};
  }

  Status visit_element(std::uint32_t code) {
    if (associated_width_ != 0 && !is_class31(code)) out_.push_back(kAssociatedFieldCode);
    out_.push_back(code);
    return Ok{};
  }

  Status visit_operator(std::uint32_t code) {
    // 204YYY stays in force across sequence and replication boundaries.
    if (descriptor_x(code) == 4) {
      associated_width_ = descriptor_y(code);
      return Ok{};
    }
    const OperatorInfo* info = find_operator(descriptor_x(code));
    if (info == nullptr || info->expanded) out_.push_back(code);
    return Ok{};
  }

  Status visit_replication(const Replication& r, unsigned depth) {
    // The factor stands once, with the group after it.
    if (r.delayed()) return descend(*this, tables_, r.body, depth + 1);
    for (std::uint32_t k = 0; k < r.count; ++k) {
      MERVANE_TRY(descend(*this, tables_, r.group, depth + 1));
    }
    return Ok{};
  }

 private:
  const TableSet& tables_;
  std::vector<std::uint32_t>& out_;
  std::uint64_t steps_ = 0;
  std::uint8_t associated_width_ = 0;
};

static_assert(DescriptorWalker<Expansion>);

}  // namespace

Result<std::vector<std::uint32_t>> expand(const TableSet& tables,
                                          std::span<const std::uint32_t> codes) {
  std::vector<std::uint32_t> out;
  Expansion expansion(tables, out);
  MERVANE_TRY(descend(expansion, tables, codes, 0));
  return out;
}

}  // namespace mervane

#include "data/uncompressed.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "bitstream/bit_reader.hpp"
#include "data/element_reader.hpp"
#include "data/sinks.hpp"
#include "error/result.hpp"
#include "message/bufr_message.hpp"
#include "tables/table_set.hpp"
#include "walk/walk.hpp"
#include "walk/walk_budget.hpp"

namespace mervane {
namespace {

// Reads one value per element, subset after subset, straight into the sink.
template <Sink S>
class UncompressedWalk : public DescriptorWalk<UncompressedWalk<S>> {
  using Base = DescriptorWalk<UncompressedWalk<S>>;
  using typename Base::Number;

 public:
  static constexpr const char* kDepthText = "descriptor decode exceeded recursion depth";
  static constexpr bool kAbsentIndicatorIsZero = false;

  UncompressedWalk(const TableSet& tables, BitReader& reader, S& sink, WalkBudget& budget,
                   bool repeat_data)
      : Base(tables, repeat_data), reader_(reader), sink_(sink), budget_(budget) {}

  ValueCodingState& state() { return this->state_; }

  // What the walk calls (Layout). The history of the longest subset so far is held too, an
  // entry an element: it counts as values.
  Status step() {
    auto& history = this->state_.history;
    history_held_ = std::max<std::uint64_t>(history_held_, history.size());
    // A history past the size of real subsets gets room for the longest the limit allows at
    // once, so that it never moves while it fills; a small one costs no more than it holds.
    if (!history_reserved_ && history.size() >= kSmallHistory) {
      history.reserve(
          static_cast<std::size_t>(std::min<std::uint64_t>(budget_.max_values(), 1 << 24)));
      history_reserved_ = true;
    }
    return budget_.step(sink_.size() + history_held_);
  }

  Status associated_field(std::uint8_t width) {
    MERVANE_ASSIGN(const std::uint64_t raw, reader_.read_u64(width));
    const double number = static_cast<double>(raw);
    sink_.number(Emitted{kAssociatedFieldCode, &kAssociatedFieldName}, raw, &number, raw);
    return Ok{};
  }

  Result<Number> element(const CodedElement& e) {
    if (e.is_text()) {
      const ElementDefinition& d = *e.definition;
      MERVANE_TRY(text(Emitted{d.code, &d.name, &d}, static_cast<std::uint16_t>(e.coding.width)));
      return Number{};
    }
    MERVANE_ASSIGN(const NumberRead read, read_number(e, reader_));
    const Emitted emitted =
        numeric_emitted(e, read.scale, S::kMeanings ? this->tables_.code_table(e.code) : nullptr);
    sink_.number(emitted, read.raw, read.number ? &*read.number : nullptr, read.raw);
    return read.number;
  }

  Result<std::uint64_t> factor(const CodedElement& e) {
    MERVANE_ASSIGN(const Number number, element(e));
    return replication_count(number);
  }

  Status bitmapped(const CodedElement& e) {
    MERVANE_TRY(element(e));
    return Ok{};
  }

  Status characters(std::uint32_t code, std::uint16_t width) {
    return text(Emitted{code, &kCharacterInsertionName}, width);
  }

  Result<std::int64_t> new_reference(std::uint32_t code, std::uint8_t width) {
    MERVANE_ASSIGN(const std::uint64_t raw, reader_.read_u64(width));
    const std::int64_t reference = sign_and_magnitude(raw, width);
    if constexpr (requires { sink_.new_reference(code, reference); }) {
      sink_.new_reference(code, reference);
    }
    return reference;
  }

  std::uint64_t position() const { return reader_.position(); }
  void rewind(std::uint64_t position) { reader_.rewind(position); }

  Status marker(std::uint32_t code) {
    sink_.marker(code);
    return Ok{};
  }

  void enter_replication(std::uint64_t count) { sink_.enter_replication(count); }
  void repetition(std::uint64_t index) { sink_.repetition(index); }
  void leave_replication() { sink_.leave_replication(); }

 private:
  Status text(const Emitted& e, std::uint16_t width) {
    MERVANE_ASSIGN(const TextRead read, read_text(width, reader_, this->state_, text_));
    std::optional<TextStore::Ref> ref;
    if (read.present) ref = sink_.store(text_);
    sink_.text(e, read.counter, ref);
    return Ok{};
  }

  BitReader& reader_;
  S& sink_;
  WalkBudget& budget_;
  static constexpr std::size_t kSmallHistory = 4096;
  std::uint64_t history_held_ = 0;
  bool history_reserved_ = false;
  std::string text_;  // the bytes of the character value being read
};

}  // namespace

template <Sink S>
Status decode_uncompressed_subsets(const BufrMessage& message, const TableSet& tables,
                                   BitReader& reader, DecodeLimits limits, S& sink) {
  // Values take a dozen bits or so; a guess saves most regrowth and costs only address space.
  sink.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(reader.bits_available() / 16, 1 << 20)));
  WalkBudget budget(reader.bits_available(), limits, false, message.number_of_subsets,
                    "descriptor decode");
  MERVANE_TRY(budget.room(0, 0));
  UncompressedWalk<S> walk(tables, reader, sink, budget, limits.repeat_data);
  std::uint64_t text_counter = 0;
  for (unsigned subset = 0; subset < message.number_of_subsets; ++subset) {
    sink.begin_subset();
    walk.state().reset(text_counter);
    MERVANE_TRY(walk.walk(message.unexpanded_descriptors, 0));
    text_counter = walk.state().text_counter;
  }
  return Ok{};
}

#define MERVANE_LAYOUT_FOR(S)                                                                  \
  static_assert(Layout<UncompressedWalk<S>>);                                                  \
  template Status decode_uncompressed_subsets(const BufrMessage&, const TableSet&, BitReader&, \
                                              DecodeLimits, S&);
MERVANE_FOR_EACH_SINK(MERVANE_LAYOUT_FOR)
#undef MERVANE_LAYOUT_FOR

}  // namespace mervane

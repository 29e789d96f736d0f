#include "data/compressed.hpp"

#include <cmath>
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

// Reads one column per element, of exactly N values, one per subset, into the sink.
template <Sink S>
class CompressedWalk : public DescriptorWalk<CompressedWalk<S>> {
  using Base = DescriptorWalk<CompressedWalk<S>>;
  using typename Base::Number;

 public:
  static constexpr const char* kDepthText = "compressed descriptor decode exceeded recursion depth";
  static constexpr bool kAbsentIndicatorIsZero = true;

  CompressedWalk(const TableSet& tables, BitReader& reader, std::uint16_t subsets, S& sink,
                 WalkBudget& budget, bool repeat_data)
      : Base(tables, repeat_data),
        reader_(reader),
        subsets_(subsets),
        sink_(sink),
        budget_(budget) {}

  // What the walk calls (Layout).
  Status step() { return budget_.step(sink_.size()); }

  Status associated_field(std::uint8_t width) {
    MERVANE_TRY(
        numeric_column(Emitted{kAssociatedFieldCode, &kAssociatedFieldName}, width, 0, 0, false));
    return Ok{};
  }

  Result<Number> element(const CodedElement& e) {
    MERVANE_ASSIGN(const Column column, element_column(e));
    return column.first;
  }

  // Reads a delayed replication factor column, which must give every subset one count.
  Result<std::uint64_t> factor(const CodedElement& e) {
    MERVANE_ASSIGN(const Column column, element_column(e, true));
    if (column.first && !column.uniform) {
      if (this->repeats_data(e.code)) {
        return BufrError::parse("compressed delayed repetition factor " + code6(e.code) +
                                " differs between subsets");
      }
      return BufrError::parse(
          "compressed delayed replication with varying factors is not implemented");
    }
    return replication_count(column.first);
  }

  std::uint64_t position() const { return reader_.position(); }
  void rewind(std::uint64_t position) { reader_.rewind(position); }

  Status marker(std::uint32_t code) {
    MERVANE_TRY(budget_.room(sink_.size(), subsets_));
    sink_.begin_column(code);
    for (std::size_t k = 0; k < subsets_; ++k)
      sink_.marker(code);
    return Ok{};
  }

  void enter_replication(std::uint64_t count) { sink_.enter_replication(count); }
  void repetition(std::uint64_t index) { sink_.repetition(index); }
  void leave_replication() { sink_.leave_replication(); }

  Status bitmapped(const CodedElement& e) {
    MERVANE_TRY(element_column(e));
    return Ok{};
  }

  Status characters(std::uint32_t code, std::uint16_t width) {
    return character_column(Emitted{code, &kCharacterInsertionName}, width);
  }

  // A new reference value is one column like an element's; one value must serve every subset,
  // since the column it sets is read once for all of them.
  Result<std::int64_t> new_reference(std::uint32_t code, std::uint8_t width) {
    MERVANE_ASSIGN(const std::uint64_t raw, reader_.read_u64(width));
    MERVANE_ASSIGN(const std::uint64_t nbinc, reader_.read_u64(6));
    if (nbinc != 0) {
      return BufrError::parse("compressed new reference value of " + code6(code) +
                              " varies between subsets");
    }
    const std::int64_t reference = sign_and_magnitude(raw, width);
    if constexpr (requires { sink_.new_reference(code, reference); }) {
      sink_.new_reference(code, reference);
    }
    return reference;
  }

 private:
  // Largest spread a delayed replication factor may have across subsets.
  static constexpr double kFactorTolerance = 2.220446049250313e-16;

  // What a column held: the number of its first subset, and whether every subset had that
  // same number (what a delayed replication factor needs).
  struct Column {
    Number first;
    bool uniform = true;
  };

  Result<Column> element_column(const CodedElement& e, bool uniform = false) {
    if (e.is_text()) {
      const ElementDefinition& d = *e.definition;
      MERVANE_TRY(character_column(Emitted{d.code, &d.name, &d},
                                   static_cast<std::uint16_t>(e.coding.width)));
      return Column{};
    }
    const NumericCoding& coding = e.coding;
    const Emitted emitted =
        numeric_emitted(e, coding.scale, S::kMeanings ? this->tables_.code_table(e.code) : nullptr);
    return numeric_column(emitted, coding.width, coding.reference, coding.scale,
                          !is_class31(e.code), uniform);
  }

  Status character_column(const Emitted& e, std::uint16_t width) {
    text_.assign((width + 7u) / 8, '\0');
    MERVANE_TRY(reader_.read_bytes(width, reinterpret_cast<std::uint8_t*>(text_.data())));
    MERVANE_ASSIGN(const std::uint64_t nbinc, reader_.read_u64(6));
    const std::uint64_t c = this->state_.text_column_counter++;
    MERVANE_TRY(budget_.room(sink_.size(), subsets_));
    sink_.begin_column(e.code);
    // Every subset shares the reference text: it is stored once.
    std::optional<TextStore::Ref> shared;
    if (nbinc == 0 && decode_ia5_text(text_)) shared = sink_.store(text_);
    for (std::size_t k = 0; k < subsets_; ++k) {
      const double counter = static_cast<double>(c * subsets_ + k + 1) * 1000.0 + (width / 8);
      if (nbinc == 0) {
        sink_.text(e, counter, shared);
        continue;
      }
      text_.assign(nbinc, '\0');
      MERVANE_TRY(reader_.read_bytes(static_cast<std::uint16_t>(8 * nbinc),
                                     reinterpret_cast<std::uint8_t*>(text_.data())));
      std::optional<TextStore::Ref> ref;
      if (decode_ia5_text(text_)) ref = sink_.store(text_);
      sink_.text(e, counter, ref);
    }
    return Ok{};
  }

  // `uniform` asks whether every subset has the first subset's number (a factor must).
  Result<Column> numeric_column(const Emitted& e, std::uint32_t width, std::int64_t reference,
                                std::int64_t scale, bool missing_rule, bool uniform = false) {
    MERVANE_ASSIGN(const std::uint64_t r0, reader_.read_u64(width));
    MERVANE_ASSIGN(const std::uint64_t nbinc, reader_.read_u64(6));
    const bool r0_missing = missing_rule && is_all_ones(r0, width);
    // A column of no bits makes as many values as one of many: asked before it is written.
    MERVANE_TRY(budget_.room(sink_.size(), subsets_));
    sink_.begin_column(e.code);
    Column column;
    if (subsets_ == 0) return column;
    auto out = sink_.numbers(e, subsets_);
    const double divisor = scale_divisor(scale);
    // A value missing through its increment shows the meaning of a missing value, as the same
    // value in an uncompressed message would, though its raw stays R0.
    const std::uint64_t missing_key = all_ones(width);
    if (nbinc == 0) {
      const double shared = r0_missing ? 0.0 : scaled_value(reference, r0, divisor);
      const double* number = r0_missing ? nullptr : &shared;
      out.fill(subsets_, r0, number, r0_missing ? missing_key : r0);
      if (number != nullptr) column.first = shared;
      return column;
    }
    const std::uint64_t increment_missing = all_ones(static_cast<std::uint32_t>(nbinc));
    const auto take = [&](std::size_t k, std::uint64_t increment) {
      if (r0_missing || (missing_rule && increment == increment_missing)) {
        out.put(r0, nullptr, missing_key);
        column.uniform = column.uniform && k == 0;
        return;
      }
      const std::uint64_t raw = r0 + increment;
      const double number = scaled_value(reference, raw, divisor);
      out.put(raw, &number, raw);
      if (k == 0) {
        column.first = number;
      } else if (uniform &&
                 (!column.first || !(std::fabs(number - *column.first) <= kFactorTolerance))) {
        column.uniform = false;
      }
    };
    const auto increment_width = static_cast<std::uint32_t>(nbinc);
    if (reader_.has(subsets_ * nbinc)) {
      // The increments are all there: read them without a check each.
      for (std::size_t k = 0; k < subsets_; ++k)
        take(k, reader_.read_unchecked(increment_width));
    } else {
      for (std::size_t k = 0; k < subsets_; ++k) {
        MERVANE_ASSIGN(const std::uint64_t increment, reader_.read_u64(increment_width));
        take(k, increment);
      }
    }
    return column;
  }

  BitReader& reader_;
  const std::size_t subsets_;
  S& sink_;
  WalkBudget& budget_;
  std::string text_;  // the bytes of the text being read
};

}  // namespace

template <Sink S>
Status decode_compressed_columns(const BufrMessage& message, const TableSet& tables,
                                 BitReader& reader, DecodeLimits limits, S& sink) {
  WalkBudget budget(reader.bits_available(), limits, true, message.number_of_subsets,
                    "compressed descriptor decode");
  MERVANE_TRY(budget.room(0, 0));
  CompressedWalk<S> walk(tables, reader, message.number_of_subsets, sink, budget,
                         limits.repeat_data);
  return walk.walk(message.unexpanded_descriptors, 0);
}

#define MERVANE_LAYOUT_FOR(S)                                                                \
  static_assert(Layout<CompressedWalk<S>>);                                                  \
  template Status decode_compressed_columns(const BufrMessage&, const TableSet&, BitReader&, \
                                            DecodeLimits, S&);
MERVANE_FOR_EACH_SINK(MERVANE_LAYOUT_FOR)
#undef MERVANE_LAYOUT_FOR

}  // namespace mervane

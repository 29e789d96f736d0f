#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "data/decoded_value.hpp"
#include "data/level_tree.hpp"
#include "data/pod_array.hpp"
#include "tables/table_set.hpp"

namespace mervane {

// What a value, or a compressed column of values, stands for.
struct Emitted {
  std::uint32_t code = 0;
  const std::string* name = nullptr;
  const ElementDefinition* definition = nullptr;  // null for associated fields and markers
  std::int16_t scale = 0;
  const CodeTable* code_table = nullptr;  // the element's meanings, if it has any
};

// The values of one numeric column, one per subset in order: put(raw, number or null when
// missing, meaning_key), or fill(n, ...) with n equal values.
template <class C>
concept SinkColumn = requires(C& column, std::uint64_t raw, const double* number, std::size_t n) {
  column.put(raw, number, raw);
  column.fill(n, raw, number, raw);
};

// Where the reading layouts put what they read. An uncompressed layout calls begin_subset, then
// one call per value; a compressed one calls begin_column, then one call per subset (numbers
// through the column numbers() gives).
template <class S>
concept Sink = requires(S& sink, const S& held, const Emitted& e, std::uint32_t code,
                        std::uint64_t raw, const double* number, double counter,
                        std::optional<TextStore::Ref> ref, std::string_view text, std::size_t n) {
  // Whether the sink keeps meanings, so that the layout looks code tables up.
  typename std::bool_constant<S::kMeanings>;
  // The values so far, which the walk's budget checks; reserve(n) for those expected.
  { held.size() } -> std::convertible_to<std::size_t>;
  sink.reserve(n);
  sink.begin_subset();
  sink.begin_column(code);
  // A numeric value: its raw integer, its number (null when missing) and the key of its meaning.
  sink.number(e, raw, number, raw);
  { sink.numbers(e, n) } -> SinkColumn;
  // A text: stored once (store gives a reference), then emitted with its running number and the
  // reference (nullopt when missing).
  { sink.store(text) } -> std::same_as<TextStore::Ref>;
  sink.text(e, counter, ref);
  sink.marker(code);
  // Where the values after it sit in the replications (see LevelTree).
  sink.enter_replication(raw);
  sink.repetition(raw);
  sink.leave_replication();
};

// Records, for the per-value paths.
class RecordSink {
 public:
  static constexpr bool kMeanings = true;

  RecordSink(std::size_t subsets, bool column_major, bool levels = false) : keep_levels_(levels) {
    out_.subsets = subsets;
    out_.column_major = column_major;
    if (!column_major) out_.subset_starts.reserve(subsets);
  }

  std::size_t size() const { return out_.values.size() + levels_.excess(out_.values.size()); }
  void reserve(std::size_t values) {
    out_.values.reserve(values);
    if (keep_levels_) out_.levels.reserve(values);
  }

  void begin_subset() { out_.subset_starts.push_back(out_.values.size()); }
  void begin_column(std::uint32_t) { ++out_.columns; }

  void number(const Emitted& e, std::uint64_t raw, const double* number, std::uint64_t key) {
    DecodedValue& v = emplace();
    v.descriptor = e.code;
    v.scale = e.scale;
    v.name = e.name;
    v.raw = raw;
    v.has_raw = true;
    if (number != nullptr) {
      v.number = *number;
      v.has_number = true;
    }
    if (e.code_table != nullptr) {
      const auto entry = e.code_table->find(key);
      if (entry != e.code_table->end()) v.meaning = &entry->second;
    }
  }

  TextStore::Ref store(std::string_view text) { return out_.texts.add(text); }

  void text(const Emitted& e, double counter, std::optional<TextStore::Ref> ref) {
    DecodedValue& v = emplace();
    v.descriptor = e.code;
    v.name = e.name;
    v.number = counter;
    v.has_number = true;
    if (ref) {
      v.text = *ref;
      v.has_text = true;
    }
  }

  void marker(std::uint32_t code) {
    DecodedValue& v = emplace();
    v.descriptor = code;
    v.name = &kOperatorName;
    v.has_number = true;
    v.has_raw = true;
  }

  void new_reference(std::uint32_t code, std::int64_t value) {
    using Defined = DecodedSubsets::DefinedReference;
    if (out_.column_major) {
      out_.new_references.push_back({Defined::kEverySubset, out_.columns, code, value});
    } else {
      const std::size_t subset = out_.subset_starts.size() - 1;
      out_.new_references.push_back(
          {subset, out_.values.size() - out_.subset_starts[subset], code, value});
    }
  }

  // The values of one numeric column, one per subset in order.
  class Numbers {
   public:
    Numbers(RecordSink& sink, const Emitted& e) : sink_(sink), e_(e) {}
    void put(std::uint64_t raw, const double* number, std::uint64_t key) {
      sink_.number(e_, raw, number, key);
    }
    void fill(std::size_t n, std::uint64_t raw, const double* number, std::uint64_t key) {
      for (std::size_t k = 0; k < n; ++k)
        put(raw, number, key);
    }

   private:
    RecordSink& sink_;
    const Emitted& e_;
  };
  Numbers numbers(const Emitted& e, std::size_t) { return Numbers(*this, e); }

  void enter_replication(std::uint64_t count) {
    if (keep_levels_) levels_.enter_replication(count);
  }
  void repetition(std::uint64_t index) {
    if (keep_levels_) levels_.repetition(index);
  }
  void leave_replication() {
    if (keep_levels_) levels_.leave_replication();
  }

  DecodedSubsets take() {
    out_.level_nodes = levels_.take();
    return std::move(out_);
  }

 private:
  DecodedValue& emplace() {
    if (keep_levels_) out_.levels.push_back(levels_.current());
    return out_.values.emplace_back();
  }

  DecodedSubsets out_;
  const bool keep_levels_;
  LevelTree levels_;
};

static_assert(Sink<RecordSink>);

// The values of one message as parallel arrays, for NumPy: no object per value. An uncompressed
// message keeps them subset after subset, with a descriptor per value and the start of each
// subset; a compressed one column after column, with a descriptor per column.
struct DecodedArrays {
  static constexpr std::uint32_t kNoCode = std::numeric_limits<std::uint32_t>::max();
  struct Text {
    std::uint64_t index;  // of the value
    TextStore::Ref ref;
  };

  std::size_t subsets = 0;
  bool column_major = false;
  std::size_t columns = 0;
  PodArray<double> values;        // NaN where missing or not a number
  PodArray<std::uint32_t> codes;  // code figure of code and flag tables, else kNoCode
  PodArray<std::uint32_t> descriptors;
  PodArray<std::uint32_t> subset_starts;
  // The level nodes of the descriptor entries (values, or columns when column-major) as runs:
  // entries from level_starts[i] on sit in node level_runs[i]; those before the first run in
  // node 0. Runs, since values outnumber level changes, and one entry more per value would cost a
  // quarter more memory. Then the replications that number the nodes.
  PodArray<std::uint32_t> level_starts;
  PodArray<std::uint32_t> level_runs;
  LevelNodes level_nodes;
  std::vector<Text> texts;  // the present texts of character values
  TextStore text_store;
  std::uint64_t unread_bits = 0;  // of section 4, after the last value
  // As DecodedSubsets keeps them, a position counting values (columns when column-major).
  std::vector<DecodedSubsets::DefinedReference> new_references;
};

class ArraySink {
 public:
  static constexpr bool kMeanings = false;

  // Filling `recycled`, emptied, whose storage a decode before this one left: a run of decodes
  // then touches fresh pages once, not once per message.
  ArraySink(std::size_t subsets, bool column_major, bool levels = false,
            DecodedArrays recycled = {})
      : out_(std::move(recycled)), keep_levels_(levels) {
    out_.values.clear();
    out_.codes.clear();
    out_.descriptors.clear();
    out_.subset_starts.clear();
    out_.level_starts.clear();
    out_.level_runs.clear();
    out_.level_nodes = {};
    out_.texts.clear();
    out_.text_store.clear();
    out_.new_references.clear();
    out_.columns = 0;
    out_.unread_bits = 0;
    out_.subsets = subsets;
    out_.column_major = column_major;
    if (!column_major) out_.subset_starts.reserve(subsets);
  }

  std::size_t size() const { return out_.values.size() + levels_.excess(out_.values.size()); }
  void reserve(std::size_t values) {
    out_.values.reserve(values);
    out_.codes.reserve(values);
    if (!out_.column_major) out_.descriptors.reserve(values);
  }

  void begin_subset() {
    out_.subset_starts.push_back(static_cast<std::uint32_t>(out_.values.size()));
  }
  void begin_column(std::uint32_t code) {
    mark_level(out_.descriptors.size());
    ++out_.columns;
    out_.descriptors.push_back(code);
  }

  void number(const Emitted& e, std::uint64_t raw, const double* number, std::uint64_t) {
    push(e.code, number != nullptr ? *number : kNaN, figure(coded(e), raw, number));
  }

  TextStore::Ref store(std::string_view text) { return out_.text_store.add(text); }

  void text(const Emitted& e, double, std::optional<TextStore::Ref> ref) {
    if (ref) out_.texts.push_back({out_.values.size(), *ref});
    push(e.code, kNaN, DecodedArrays::kNoCode);
  }

  void marker(std::uint32_t code) { push(code, kNaN, DecodedArrays::kNoCode); }

  void new_reference(std::uint32_t code, std::int64_t value) {
    using Defined = DecodedSubsets::DefinedReference;
    if (out_.column_major) {
      out_.new_references.push_back({Defined::kEverySubset, out_.columns, code, value});
    } else {
      const std::size_t subset = out_.subset_starts.size() - 1;
      out_.new_references.push_back(
          {subset, out_.values.size() - out_.subset_starts[subset], code, value});
    }
  }

  // The values of one numeric column, written in place.
  class Numbers {
   public:
    Numbers(double* values, std::uint32_t* codes, bool coded)
        : values_(values), codes_(codes), coded_(coded) {}
    void put(std::uint64_t raw, const double* number, std::uint64_t) {
      *values_++ = number != nullptr ? *number : kNaN;
      *codes_++ = figure(coded_, raw, number);
    }
    void fill(std::size_t n, std::uint64_t raw, const double* number, std::uint64_t) {
      values_ = std::fill_n(values_, n, number != nullptr ? *number : kNaN);
      codes_ = std::fill_n(codes_, n, figure(coded_, raw, number));
    }

   private:
    double* values_;
    std::uint32_t* codes_;
    bool coded_;
  };
  Numbers numbers(const Emitted& e, std::size_t n) {
    return Numbers(out_.values.extend(n), out_.codes.extend(n), coded(e));
  }

  void enter_replication(std::uint64_t count) {
    if (keep_levels_) levels_.enter_replication(count);
  }
  void repetition(std::uint64_t index) {
    if (keep_levels_) levels_.repetition(index);
  }
  void leave_replication() {
    if (keep_levels_) levels_.leave_replication();
  }

  DecodedArrays take() {
    out_.level_nodes = levels_.take();
    return std::move(out_);
  }

 private:
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

  static bool coded(const Emitted& e) {
    return e.definition != nullptr &&
           (e.definition->kind == ValueKind::Code || e.definition->kind == ValueKind::Flag);
  }
  static std::uint32_t figure(bool coded, std::uint64_t raw, const double* number) {
    return coded && number != nullptr && raw < DecodedArrays::kNoCode
               ? static_cast<std::uint32_t>(raw)
               : DecodedArrays::kNoCode;
  }

  void push(std::uint32_t code, double value, std::uint32_t figure) {
    out_.values.push_back(value);
    out_.codes.push_back(figure);
    if (!out_.column_major) {
      mark_level(out_.descriptors.size());
      out_.descriptors.push_back(code);
    }
  }

  // Starts a run at descriptor entry `entry` when the level has changed since the last one.
  void mark_level(std::size_t entry) {
    if (levels_.current() == run_level_) return;
    run_level_ = levels_.current();
    out_.level_starts.push_back(static_cast<std::uint32_t>(entry));
    out_.level_runs.push_back(run_level_);
  }

  DecodedArrays out_;
  const bool keep_levels_;
  LevelTree levels_;
  std::uint32_t run_level_ = 0;
};

static_assert(Sink<ArraySink>);

// Every sink, X(S) for each: each reading layout is built for all of them from this one list.
#define MERVANE_FOR_EACH_SINK(X) X(RecordSink) X(ArraySink)

}  // namespace mervane

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/batch_arrays.hpp"
#include "data/batch_pick.hpp"
#include "data/column_pick.hpp"
#include "data/decoded_value.hpp"
#include "data/sinks.hpp"
#include "descriptor/descriptor.hpp"
#include "dump/columns_json.hpp"
#include "dump/dump_cursor.hpp"
#include "error/result.hpp"
#include "io/file.hpp"
#include "message/bufr_message.hpp"
#include "message/framing.hpp"
#include "message/message_writer.hpp"
#include "message/parsed_frames.hpp"
#include "tables/carried_tables.hpp"
#include "tables/store_loader.hpp"
#include "tables/table_choice.hpp"
#include "tables/table_key.hpp"
#include "tables/table_set.hpp"
#include "walk/walk_budget.hpp"
#include "write/column_source.hpp"
#include "write/write_value.hpp"

// The core's front door: one call per operation, each taking views and returning a value or a
// BufrError, with no Python in sight. Paths arrive as text; a file that cannot be read is an
// Io error, which is the only kind that reading a file adds.
namespace mervane::api {

// Messages. The `_file` forms read the whole file first. Every call reads edition 4 only, as
// _mervane does, but for the `_any_edition` forms, which the package uses, that also read
// editions 2 and 3.
Result<BufrMessage> parse_one(Bytes data);
Result<BufrMessage> parse_one_any_edition(Bytes data);
Result<BufrMessage> parse_one_file(std::string_view path);
Result<std::vector<BufrMessage>> parse_all(Bytes data);
Result<std::vector<BufrMessage>> parse_all_file(std::string_view path);

// Every message of `data` with its offset, damaged frames reported in place (see
// scan_messages); unless `at_end`, a message running past the end waits for more data. At most
// `max_frames` frames a call, so that a flood of junk frames costs a bounded batch at a time.
Scan scan(Bytes data, bool at_end, std::size_t max_frames = SIZE_MAX);
// The same frames with each message's sections 0 to 3 parsed (see parse_frames).
ParsedFrames frames(Bytes data, bool at_end, std::size_t max_frames = SIZE_MAX);
// A small regular file read whole into `buffer`, or nullopt when it is to be read the general
// way (see read_small_file).
std::optional<SmallFile> read_small_file(std::string_view path, std::size_t limit,
                                         std::vector<std::uint8_t>& buffer);
// Whether that file has grown since (see has_grown).
bool small_file_has_grown(std::string_view path, const SmallFile& was);

// Tables.
TableKey table_key(const BufrMessage& message);
// A master table directory (aliases followed) with local table directories over it, in order.
Result<TableSet> load_table_layers(std::string_view master,
                                   std::span<const std::string_view> locals);
Result<TableSet> load_table_dir(std::string_view dir);
Result<TableSet> load_definitions(std::string_view root, const BufrMessage& message);
Result<TableSet> load_bufr4_csv(std::string_view dir);
// Directories of fixed-column B and D table files named by key: whether `path` is one, the
// master and local tables `key` chooses in one, and only the local part of those.
bool is_bufrdc_dir(std::string_view path);
Result<TableSet> load_bufrdc(std::string_view dir, const TableKey& key);
Result<TableSet> load_bufrdc_local(std::string_view dir, const TableKey& key);
Result<std::vector<std::uint32_t>> expand(const TableSet& tables,
                                          std::span<const std::uint32_t> codes);
Result<std::vector<std::uint32_t>> expand_with_table_dir(std::string_view dir,
                                                         std::span<const std::uint32_t> codes);

// The table store tools/build_store.py writes (a file, or a directory holding "tables.bin").
// A store is read once per process and read again only when its file has changed.
Result<std::shared_ptr<const TableStore>> open_store(std::string_view path);
// The master versions it holds for `master_table`, rising.
Result<std::vector<std::uint8_t>> store_versions(std::string_view path,
                                                 std::uint8_t master_table = 0);
// The master tables of `key`, then, if `with_local`, the local set the key chooses over them
// (none when the store holds no such set, as for a missing local directory).
Result<TableSet> load_store(std::string_view path, const TableKey& key, bool with_local);
Result<std::vector<LocalSetKey>> store_local_sets(std::string_view path);
// Every element code's stable key and name, by code.
Result<std::vector<ElementName>> store_names(std::string_view path);

// The tables the package decodes a message with: the plan chosen for `key` from `sources`
// (paths searched in order) with `overlays` over them, loaded once per process while its files
// stay unchanged. `note` is empty when the message's own version was found or tables were
// given, else it says which version decodes instead.
struct ChosenTables {
  std::shared_ptr<const TableSet> tables;
  TablePlan plan;
  std::string note;
};
Result<TableSource> table_source(std::string_view path, std::string origin);
// With `named` and a store among the sources, elements take the store's keys and names.
Result<ChosenTables> choose_tables(const TableKey& key, std::span<const TableSource> sources,
                                   std::span<const TableSource> overlays, bool named = true);
// The master versions of master table 0 `source` holds; none for a source serving every version.
Result<std::optional<std::vector<std::uint8_t>>> table_versions(const TableSource& source);
// How many table sets have been loaded in this process.
std::uint64_t table_loads();

// Values with the tables their names and meanings belong to.
struct DecodedMessage {
  std::shared_ptr<const TableSet> tables;
  DecodedSubsets values;
};

// Decoding the first message of `data`, junk before it skipped. The whole of `data` is split
// first, so damage after the first message is still reported, and the message is parsed
// before any table is loaded. The values of decode_first belong to `tables`.
Result<DecodedSubsets> decode_first(Bytes data, const TableSet& tables);
Result<DecodedMessage> decode_first_with_table_dir(Bytes data, std::string_view dir);
Result<DecodedMessage> decode_first_with_definitions(Bytes data, std::string_view root);

// One whole message (the bytes of exactly one message) decoded subset by subset, as records
// or as arrays; the records belong to `tables`.
Result<DecodedSubsets> decode_message(Bytes message, const TableSet& tables,
                                      DecodeLimits limits = {});
Result<DecodedArrays> decode_message_arrays(Bytes message, const TableSet& tables,
                                            DecodeLimits limits = {});
Result<DecodedSubsets> decode_message_any_edition(Bytes message, const TableSet& tables,
                                                  DecodeLimits limits = {});
// The same for a message already parsed: `parsed` must be what parsing `message` gave.
Result<DecodedSubsets> decode_parsed(const BufrMessage& parsed, Bytes message,
                                     const TableSet& tables, DecodeLimits limits = {});
Result<DecodedArrays> decode_parsed_arrays(const BufrMessage& parsed, Bytes message,
                                           const TableSet& tables, DecodeLimits limits = {},
                                           DecodedArrays recycled = {});
Result<DecodedArrays> decode_message_arrays_any_edition(Bytes message, const TableSet& tables,
                                                        DecodeLimits limits = {});
// A few columns of every subset of a message already parsed, with the arrays they were picked
// from (whose texts the text columns index).
struct PickedMessage {
  DecodedArrays arrays;
  PickedColumns columns;
};
Result<PickedMessage> decode_parsed_picked(const BufrMessage& parsed, Bytes message,
                                           const TableSet& tables, DecodeLimits limits,
                                           std::span<const WantedColumn> wanted);
// The same columns of many parsed messages, in order (see BatchPick); a message that fails is
// marked failed and leaves the others be.
struct PickItem {
  const BufrMessage* parsed;
  Bytes message;
  const TableSet* tables;
};
BatchPick pick_batch(std::span<const PickItem> items, DecodeLimits limits,
                     std::span<const WantedColumn> wanted);

// Many parsed messages decoded into one long form (see BatchArrays), in order; a message that
// fails gives its error in its outcome and leaves the others be.
struct BatchItem {
  const BufrMessage* parsed;
  Bytes message;
  const TableSet* tables;
  DecodeLimits limits;
};
BatchArrays decode_batch(std::span<const BatchItem> items);

// The Table A, B and D entries a table message (data category 11) carries: `message`, parsed
// as `parsed`, decoded with `tables` (its class 0 elements are all it needs), then read.
Result<CarriedTables> carried_tables(const BufrMessage& parsed, Bytes message,
                                     const TableSet& tables, DecodeLimits limits = {});
// `base` with carried entries laid over it: what the messages after the table messages decode
// with.
Result<std::shared_ptr<const TableSet>> lay_over(const TableSet& base,
                                                 std::span<const ElementDefinition> elements,
                                                 std::span<const SequenceDefinition> sequences);

// Writing: an edition 4 message of `subsets` (values in the order the descriptors expand to, as
// a decode gives them out) under `header`'s descriptors, section 1 fields and flags (compressed
// or not), with the octets `parts` gives as they are. A value that does not fit, or values that
// do not match the descriptors, fail naming the subset and descriptor; nothing is written then.
Result<std::vector<std::uint8_t>> encode(const BufrMessage& header, const MessageParts& parts,
                                         std::span<const WriteSubset> subsets,
                                         const TableSet& tables);
// The same from rows of numbers, one row per subset.
Result<std::vector<std::uint8_t>> encode(const BufrMessage& header, const MessageParts& parts,
                                         const NumberRows& rows, const TableSet& tables);
// A message (parsed as `parsed`) written again as edition 4 from its values decoded with
// `tables`: all its subsets, or those `chosen` (by index from 0, in that order), with no value
// leaving the core.
Result<std::vector<std::uint8_t>> reencode(const BufrMessage& parsed, Bytes message,
                                           const TableSet& tables, const MessageParts& parts,
                                           std::span<const std::size_t> chosen,
                                           DecodeLimits limits = {});

// An operator 2XXYYY: its name, what YYY means for it, and what this YYY does; nothing for an
// X the walk does not know.
struct OperatorText {
  std::string name;
  std::string operand;
  std::string meaning;
};
std::optional<OperatorText> describe_operator(std::uint32_t code);

// The values of a decode as `mervane dump` writes them, a piece at a time: the subsets at
// `subsets` (indices into the decode) of a message of `total`, as text or JSON.
DumpCursor dump_cursor(const DecodedSubsets& decoded, const TableSet& tables, DumpForm form,
                       std::vector<std::size_t> subsets, std::size_t total);

// The "columns" object of `mervane dump --json-columns` of the subsets [first, first + count)
// of a decode whose message has `unexpanded` descriptors, or nothing (see columns_json).
std::optional<std::string> dump_columns(const DecodedSubsets& decoded, const TableSet& tables,
                                        std::span<const std::uint32_t> unexpanded,
                                        std::size_t first, std::size_t count);

// The reprs of the Python classes.
std::string repr(const BufrMessage& message);
std::string repr(const DecodedValue& value, const TextStore& texts);
std::string repr(const Descriptor& descriptor);
std::string repr(const ElementDefinition& element);
std::string repr(const SequenceDefinition& sequence);
std::string repr(const TableSet& tables);

}  // namespace mervane::api

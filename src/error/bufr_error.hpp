#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace mervane {

enum class ErrorKind : std::uint8_t {
  TooShort,
  MissingMarker,
  UnsupportedEdition,
  LengthMismatch,
  SectionTruncated,
  BadTerminator,
  OddDescriptorBytes,
  SequenceNotFound,
  DelayedReplicationIncomplete,
  UnsupportedReplication,
  ElementNotFound,
  Parse,
  // Section 4 ended before a value: where, for how many bits, and of how many.
  NotEnoughBits,
  Io,
  // Tables that a source cannot give, or a path that is no table source.
  NoTables,
  // A Table A, B or D entry that a table message carries and no decode could use.
  BadTableEntry,
  // A value that cannot be written as its descriptor codes it, or values that do not match the
  // descriptors.
  BadValue,
};

// The one error type of the core: a kind plus its payload. Numeric payloads share two slots;
// Parse carries its text, Io an OS error number or, when there is none, a fixed description.
class BufrError {
 public:
  static BufrError too_short() { return BufrError(ErrorKind::TooShort); }
  static BufrError missing_marker() { return BufrError(ErrorKind::MissingMarker); }
  // `oldest` is the oldest edition the caller reads (4 for _mervane, 2 for the package).
  static BufrError unsupported_edition(std::uint8_t edition, std::uint8_t oldest = 4) {
    return BufrError(ErrorKind::UnsupportedEdition, edition, oldest);
  }
  static BufrError length_mismatch(std::uint64_t declared, std::uint64_t actual) {
    return BufrError(ErrorKind::LengthMismatch, declared, actual);
  }
  static BufrError section_truncated(std::uint64_t offset, std::uint8_t section) {
    return BufrError(ErrorKind::SectionTruncated, offset, section);
  }
  static BufrError bad_terminator() { return BufrError(ErrorKind::BadTerminator); }
  static BufrError odd_descriptor_bytes() { return BufrError(ErrorKind::OddDescriptorBytes); }
  static BufrError sequence_not_found(std::uint32_t code) {
    return BufrError(ErrorKind::SequenceNotFound, code);
  }
  static BufrError delayed_replication_incomplete(std::uint32_t code) {
    return BufrError(ErrorKind::DelayedReplicationIncomplete, code);
  }
  static BufrError unsupported_replication(std::uint32_t code) {
    return BufrError(ErrorKind::UnsupportedReplication, code);
  }
  static BufrError element_not_found(std::uint32_t code) {
    return BufrError(ErrorKind::ElementNotFound, code);
  }
  static BufrError parse(std::string text) {
    BufrError e(ErrorKind::Parse);
    e.text_ = std::move(text);
    return e;
  }
  static BufrError not_enough_bits(std::uint64_t position, std::uint64_t width,
                                   std::uint64_t available) {
    BufrError e(ErrorKind::NotEnoughBits, position, available);
    e.width_ = width;
    return e;
  }
  // An OS failure, by error number.
  static BufrError io(int os_errno) {
    BufrError e(ErrorKind::Io);
    e.first_ = static_cast<std::uint64_t>(os_errno);
    return e;
  }
  // A failure that has no OS error number, such as text that is not UTF-8.
  static BufrError io_fixed(std::string description) {
    BufrError e(ErrorKind::Io);
    e.text_ = std::move(description);
    return e;
  }

  static BufrError no_tables(std::string text) {
    BufrError e(ErrorKind::NoTables);
    e.text_ = std::move(text);
    return e;
  }

  static BufrError bad_table_entry(std::string text) {
    BufrError e(ErrorKind::BadTableEntry);
    e.text_ = std::move(text);
    return e;
  }

  static BufrError bad_value(std::string text) {
    BufrError e(ErrorKind::BadValue);
    e.text_ = std::move(text);
    return e;
  }

  ErrorKind kind() const { return kind_; }
  // The descriptor the error concerns (a missing Table B or D entry, a replication that cannot
  // be read), if any.
  std::optional<std::uint32_t> descriptor() const;
  // The display text, as _mervane shows it.
  std::string display() const;
  // Marks the error as found in `file` (the first mark stays: it is the innermost file).
  BufrError in_file(std::string file) && {
    if (file_.empty()) file_ = std::move(file);
    return std::move(*this);
  }
  // Marks the error as met reading element `code` (the first mark stays: it is the innermost).
  BufrError at_element(std::uint32_t code) && {
    if (!element_) element_ = code;
    return std::move(*this);
  }
  // Marks the error as met decoding section 4, which the package's text says in its own words.
  BufrError in_data_section() && {
    in_data_ = true;
    return std::move(*this);
  }
  // The display text preceded by the file it was found in, unless the text names it already;
  // the package shows this, and words failures of section 4 as such.
  std::string located() const;
  // The package's words for a failure of section 4.
  std::string data_section_text() const;
  // For Io: the OS text without the "io error: " prefix; for Parse and NotEnoughBits: the text.
  std::string detail() const;

 private:
  explicit BufrError(ErrorKind kind, std::uint64_t first = 0, std::uint64_t second = 0)
      : kind_(kind), first_(first), second_(second) {}

  ErrorKind kind_;
  std::uint64_t first_;
  std::uint64_t second_;
  std::string text_;
  std::string file_;
  std::uint64_t width_ = 0;
  std::optional<std::uint32_t> element_;
  bool in_data_ = false;
};

// The error of `result`, if any, marked as found in `file`.
template <class R>
R in_file(R result, std::string file) {
  if (!result) return std::move(result).error().in_file(std::move(file));
  return result;
}

// The kind's name as the package's errors carry it: "element_not_found", "io" ...
const char* kind_name(ErrorKind kind);

// "{} (os error {})" for an OS error number, as the Io kind and file functions show it.
std::string os_error_text(int os_errno);

// A descriptor code in decimal, zero-padded to at least six digits.
std::string code6(std::uint32_t code);

}  // namespace mervane

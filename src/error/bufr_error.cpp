/*
 * Builds the message text, the stable snake_case kind name and the descriptor of a BufrError. The
 * text depends on the error kind and on the fields first_, second_, width_, element_ and text_,
 * which mean different things for different kinds. located() picks the data-section wording when
 * the error came from section 4, and puts the file name in front unless the text already contains
 * it.
 */
#include "error/bufr_error.hpp"

#include <cstdio>
#include <cstring>

namespace mervane {

// Writes the code as six digits, zero-padded, e.g. 1001 becomes "001001".
std::string code6(std::uint32_t code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06u", static_cast<unsigned>(code));
  return buf;
}

std::string os_error_text(int os_errno) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* description = strerror_r(os_errno, buf, sizeof buf);
  return std::string(description) + " (os error " + std::to_string(os_errno) + ")";
}

std::string BufrError::display() const {
  switch (kind_) {
    case ErrorKind::TooShort:
      return "message is too short to be BUFR";
    case ErrorKind::MissingMarker:
      return "missing BUFR marker";
    case ErrorKind::UnsupportedEdition:
      // second_ holds the lowest edition accepted. When that is 4, a single edition is named
      // instead of a range.
      return "unsupported BUFR edition " + std::to_string(first_) +
             (second_ == 4
                  ? "; only edition 4 is implemented"
                  : "; only editions " + std::to_string(second_) + " to 4 are implemented");
    case ErrorKind::LengthMismatch:
      return "declared length " + std::to_string(first_) + " does not match buffer length " +
             std::to_string(second_);
    case ErrorKind::SectionTruncated:
      return "section " + std::to_string(second_) + " at offset " + std::to_string(first_) +
             " is truncated";
    case ErrorKind::BadTerminator:
      return "section 5 terminator is not 7777";
    case ErrorKind::OddDescriptorBytes:
      return "section 3 descriptor area has odd byte count";
    case ErrorKind::SequenceNotFound:
      // For the descriptor kinds, first_ holds the descriptor code.
      return "descriptor " + code6(static_cast<std::uint32_t>(first_)) +
             " was not found in Table D";
    case ErrorKind::DelayedReplicationIncomplete:
      return "delayed replication descriptor " + code6(static_cast<std::uint32_t>(first_)) +
             " is missing its replication factor or replicated descriptors";
    case ErrorKind::UnsupportedReplication:
      return "unsupported replication descriptor " + code6(static_cast<std::uint32_t>(first_));
    case ErrorKind::ElementNotFound:
      return "descriptor " + code6(static_cast<std::uint32_t>(first_)) +
             " was not found in Table B";
    case ErrorKind::Parse:
      return "csv/table parse error: " + text_;
    case ErrorKind::NotEnoughBits:
      // Running out of bits is reported under the same parse prefix, followed by the long wording
      // from detail().
      return "csv/table parse error: " + detail();
    case ErrorKind::Io:
      return "io error: " + detail();
    // The stored text is the whole message, with no prefix.
    case ErrorKind::NoTables:
      return text_;
    case ErrorKind::BadTableEntry:
      return "bad table entry: " + text_;
    case ErrorKind::BadValue:
      return "cannot encode: " + text_;
  }
  return {};
}

std::string BufrError::data_section_text() const {
  switch (kind_) {
    case ErrorKind::NotEnoughBits:
      // element_ names the element being read when it is known. Otherwise only the width is given.
      // first_ is the bit position and second_ the bits available.
      return "data section: not enough bits for " +
             (element_ ? code6(*element_) : "width " + std::to_string(width_)) + " at bit " +
             std::to_string(first_) + " (" + std::to_string(second_) + " bits)";
    case ErrorKind::Parse:
      return "data section: " + text_;
    default:
      return display();
  }
}

std::string BufrError::located() const {
  std::string text = in_data_ ? data_section_text() : display();
  // A text that already contains the file name is returned unchanged, so the name does not appear
  // twice.
  if (file_.empty() || text.find(file_) != std::string::npos) return text;
  return file_ + ": " + text;
}

std::optional<std::uint32_t> BufrError::descriptor() const {
  // Every kind is listed so that a new kind cannot be added without deciding whether first_
  // carries its descriptor.
  switch (kind_) {
    case ErrorKind::SequenceNotFound:
    case ErrorKind::DelayedReplicationIncomplete:
    case ErrorKind::UnsupportedReplication:
    case ErrorKind::ElementNotFound:
      return static_cast<std::uint32_t>(first_);
    case ErrorKind::TooShort:
    case ErrorKind::MissingMarker:
    case ErrorKind::UnsupportedEdition:
    case ErrorKind::LengthMismatch:
    case ErrorKind::SectionTruncated:
    case ErrorKind::BadTerminator:
    case ErrorKind::OddDescriptorBytes:
    case ErrorKind::Parse:
    case ErrorKind::NotEnoughBits:
    case ErrorKind::Io:
    case ErrorKind::NoTables:
    case ErrorKind::BadTableEntry:
    case ErrorKind::BadValue:
      break;
  }
  // Other kinds report the element being read, if one was recorded, or nothing.
  return element_;
}

const char* kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::TooShort:
      return "too_short";
    case ErrorKind::MissingMarker:
      return "missing_marker";
    case ErrorKind::UnsupportedEdition:
      return "unsupported_edition";
    case ErrorKind::LengthMismatch:
      return "length_mismatch";
    case ErrorKind::SectionTruncated:
      return "section_truncated";
    case ErrorKind::BadTerminator:
      return "bad_terminator";
    case ErrorKind::OddDescriptorBytes:
      return "odd_descriptor_bytes";
    case ErrorKind::SequenceNotFound:
      return "sequence_not_found";
    case ErrorKind::DelayedReplicationIncomplete:
      return "delayed_replication_incomplete";
    case ErrorKind::UnsupportedReplication:
      return "unsupported_replication";
    case ErrorKind::ElementNotFound:
      return "element_not_found";
    case ErrorKind::Parse:
      return "parse";
    case ErrorKind::NotEnoughBits:
      return "not_enough_bits";
    case ErrorKind::Io:
      return "io";
    case ErrorKind::NoTables:
      return "no_tables";
    case ErrorKind::BadTableEntry:
      return "bad_table_entry";
    case ErrorKind::BadValue:
      return "bad_value";
  }
  return "";
}

std::string BufrError::detail() const {
  // An Io error with no text keeps the OS error number in first_ and describes it from that
  // number.
  if (kind_ == ErrorKind::Io && text_.empty()) return os_error_text(static_cast<int>(first_));
  if (kind_ == ErrorKind::NotEnoughBits) {
    return "not enough bits while reading section 4 at bit " + std::to_string(first_) +
           " for width " + std::to_string(width_) + " (" + std::to_string(second_) +
           " bits available)";
  }
  return text_;
}

}  // namespace mervane

#include "message/message_writer.hpp"

#include <string>

#include "descriptor/descriptor.hpp"

namespace mervane {
namespace {

class Octets {
 public:
  explicit Octets(std::vector<std::uint8_t>& out) : out_(out) {}
  void put(std::uint64_t value, unsigned bytes) {
    for (unsigned i = bytes; i-- > 0;)
      out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  // Writes a section's 3-byte length at `start`, once its end is known.
  void close_section(std::size_t start) {
    const std::size_t length = out_.size() - start;
    for (unsigned i = 0; i < 3; ++i)
      out_[start + i] = static_cast<std::uint8_t>(length >> (8 * (2 - i)));
  }
  void pad_even(std::size_t start) {
    if ((out_.size() - start) % 2 != 0) out_.push_back(0);
  }
  // The message's 3-byte length in section 0.
  void close_length(std::size_t length) {
    for (unsigned i = 0; i < 3; ++i)
      out_[4 + i] = static_cast<std::uint8_t>(length >> (8 * (2 - i)));
  }
  std::size_t size() const { return out_.size(); }

 private:
  std::vector<std::uint8_t>& out_;
};

constexpr std::uint64_t kMaxLength = (1u << 24) - 1;

}  // namespace

Result<std::vector<std::uint8_t>> assemble_message(const BufrMessage& header,
                                                   const MessageParts& parts,
                                                   std::span<const std::uint8_t> data) {
  if (header.unexpanded_descriptors.empty()) {
    return BufrError::bad_value("a message needs descriptors");
  }
  for (const std::uint32_t code : header.unexpanded_descriptors) {
    if (code > 365255 || code % 1000 > 255 || descriptor_x(code) > 63) {
      return BufrError::bad_value("descriptor " + code6(code) + " is not F XX YYY");
    }
  }
  const Bytes section2 = parts.section2;
  std::vector<std::uint8_t> out;
  Octets o(out);
  o.put(0x42554652, 4);  // "BUFR"
  o.put(0, 3);
  o.put(4, 1);

  std::size_t start = o.size();
  o.put(0, 3);
  o.put(header.master_table_number, 1);
  o.put(header.originating_centre, 2);
  o.put(header.originating_subcentre, 2);
  o.put(header.update_sequence_number, 1);
  o.put(section2.empty() ? 0 : 0x80, 1);
  o.put(header.data_category, 1);
  o.put(header.international_data_subcategory, 1);
  o.put(header.local_data_subcategory, 1);
  o.put(header.master_tables_version_number, 1);
  o.put(header.local_tables_version_number, 1);
  o.put(header.typical_year, 2);
  o.put(header.typical_month, 1);
  o.put(header.typical_day, 1);
  o.put(header.typical_hour, 1);
  o.put(header.typical_minute, 1);
  o.put(header.typical_second, 1);
  out.insert(out.end(), parts.section1_tail.begin(), parts.section1_tail.end());
  o.close_section(start);

  if (!section2.empty()) {
    start = o.size();
    o.put(0, 4);
    out.insert(out.end(), section2.begin(), section2.end());
    o.close_section(start);
  }

  start = o.size();
  o.put(0, 4);
  o.put(header.number_of_subsets, 2);
  o.put((header.observed_data ? 0x80 : 0) | (header.compressed_data ? 0x40 : 0), 1);
  for (const std::uint32_t code : header.unexpanded_descriptors) {
    o.put((descriptor_f(code) << 14) | (descriptor_x(code) << 8) | descriptor_y(code), 2);
  }
  if (parts.even_sections) o.pad_even(start);
  o.close_section(start);

  start = o.size();
  o.put(0, 4);
  out.insert(out.end(), data.begin(), data.end());
  if (parts.even_sections) o.pad_even(start);
  o.close_section(start);

  o.put(0x37373737, 4);  // "7777"
  // Every section is shorter than the whole, so one check covers their lengths too.
  if (out.size() > kMaxLength) {
    return BufrError::bad_value("a message of " + std::to_string(out.size()) +
                                " bytes is longer than its length field holds (16777215)");
  }
  o.close_length(out.size());
  return out;
}

}  // namespace mervane

#include "message/bufr_message.hpp"

#include <cstring>

namespace mervane {
namespace {

// A one-byte header field; like the two-byte reads, a field past the end is reported as
// section 0 at the field's offset.
Result<std::uint8_t> read_u8(Bytes message, std::uint64_t offset) {
  if (offset >= message.size()) return BufrError::section_truncated(offset, 0);
  return message[offset];
}

// A year of century, as editions 2 and 3 carry it, as a full year: 0 to 68 are 2000 to 2068
// and 69 to 99 are 1969 to 1999, as POSIX reads two-digit years; 100 and above count from 1900,
// since some encoders write the year 2000 as 100.
std::uint16_t year_of_century(std::uint8_t year) {
  if (year >= 69) return static_cast<std::uint16_t>(1900 + year);
  return static_cast<std::uint16_t>(2000 + year);
}

// Section 1 of edition 4: octets 4 to 22 (message bytes 11 to 29) with a two-octet centre,
// sub-centre and year.
Status read_section1_edition4(Bytes message, BufrMessage& m) {
  MERVANE_ASSIGN(m.master_table_number, read_u8(message, 11));
  MERVANE_ASSIGN(m.originating_centre, read_u16(message, 12));
  MERVANE_ASSIGN(m.originating_subcentre, read_u16(message, 14));
  MERVANE_ASSIGN(m.update_sequence_number, read_u8(message, 16));
  MERVANE_ASSIGN(m.data_category, read_u8(message, 18));
  MERVANE_ASSIGN(m.international_data_subcategory, read_u8(message, 19));
  MERVANE_ASSIGN(m.local_data_subcategory, read_u8(message, 20));
  MERVANE_ASSIGN(m.master_tables_version_number, read_u8(message, 21));
  MERVANE_ASSIGN(m.local_tables_version_number, read_u8(message, 22));
  MERVANE_ASSIGN(m.typical_month, read_u8(message, 25));
  MERVANE_ASSIGN(m.typical_day, read_u8(message, 26));
  MERVANE_ASSIGN(m.typical_hour, read_u8(message, 27));
  MERVANE_ASSIGN(m.typical_minute, read_u8(message, 28));
  MERVANE_ASSIGN(m.typical_second, read_u8(message, 29));
  return Ok{};
}

// Section 1 of editions 3 and 2: octets 4 to 17 (message bytes 11 to 24). Edition 3 has a
// one-octet sub-centre and centre, edition 2 a two-octet centre and no sub-centre; both have
// one data sub-category (the local one), a year of century and no second.
Status read_section1_edition3_or_2(Bytes message, BufrMessage& m) {
  MERVANE_ASSIGN(m.master_table_number, read_u8(message, 11));
  if (m.edition == 3) {
    MERVANE_ASSIGN(m.originating_subcentre, read_u8(message, 12));
    MERVANE_ASSIGN(m.originating_centre, read_u8(message, 13));
  } else {
    MERVANE_ASSIGN(m.originating_centre, read_u16(message, 12));
  }
  MERVANE_ASSIGN(m.update_sequence_number, read_u8(message, 14));
  MERVANE_ASSIGN(m.data_category, read_u8(message, 16));
  // The international sub-category came with edition 4; 255 is its "not defined".
  m.international_data_subcategory = 255;
  MERVANE_ASSIGN(m.local_data_subcategory, read_u8(message, 17));
  MERVANE_ASSIGN(m.master_tables_version_number, read_u8(message, 18));
  MERVANE_ASSIGN(m.local_tables_version_number, read_u8(message, 19));
  MERVANE_ASSIGN(const std::uint8_t year, read_u8(message, 20));
  m.typical_year = year_of_century(year);
  MERVANE_ASSIGN(m.typical_month, read_u8(message, 21));
  MERVANE_ASSIGN(m.typical_day, read_u8(message, 22));
  MERVANE_ASSIGN(m.typical_hour, read_u8(message, 23));
  MERVANE_ASSIGN(m.typical_minute, read_u8(message, 24));
  return Ok{};
}

// Every section of a message whose marker and edition have been checked; only section 1
// differs between editions.
Result<BufrMessage> parse_sections(Bytes message, std::uint8_t edition) {
  const std::uint64_t n = message.size();
  MERVANE_ASSIGN(const std::uint64_t declared, read_section_length(message, 4, 0));
  if (declared != n) return BufrError::length_mismatch(declared, n);

  BufrMessage m;
  m.edition = edition;
  m.total_length = declared;
  MERVANE_ASSIGN(m.section1_length, read_section_length(message, 8, 1));
  if (8 + m.section1_length > n) return BufrError::section_truncated(8, 1);

  MERVANE_ASSIGN(const std::uint8_t optional_flag, read_u8(message, edition == 4 ? 17 : 15));
  if (edition == 4) {
    MERVANE_ASSIGN(m.typical_year, read_u16(message, 23));
  }
  m.local_section_present = optional_flag != 0;
  const std::uint64_t s1 = 8 + m.section1_length;
  if (m.local_section_present) {
    MERVANE_ASSIGN(m.section2_length, read_section_length(message, s1, 2));
    if (s1 + m.section2_length > n) return BufrError::section_truncated(s1, 2);
  }

  const std::uint64_t s3 = s1 + m.section2_length;
  MERVANE_ASSIGN(m.section3_length, read_section_length(message, s3, 3));
  if (s3 + m.section3_length > n || m.section3_length < 7) {
    return BufrError::section_truncated(s3, 3);
  }
  MERVANE_ASSIGN(m.number_of_subsets, read_u16(message, s3 + 4));
  // Editions 2 and 3 pad section 3 to an even length, and many edition 4 encoders still do,
  // so a last odd octet of the descriptor area is padding, not an error.
  const std::uint8_t flags = message[s3 + 6];
  m.observed_data = (flags & 0x80) != 0;
  m.compressed_data = (flags & 0x40) != 0;
  const std::uint64_t count = (m.section3_length - 7) / 2;
  m.unexpanded_descriptors.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* p = message.data() + s3 + 7 + 2 * i;
    const unsigned d = (unsigned{p[0]} << 8) | p[1];
    m.unexpanded_descriptors.push_back((d >> 14) * 100000 + ((d >> 8) & 0x3F) * 1000 + (d & 0xFF));
  }

  const std::uint64_t s4 = s3 + m.section3_length;
  MERVANE_ASSIGN(m.section4_length, read_section_length(message, s4, 4));
  if (s4 + m.section4_length > n) return BufrError::section_truncated(s4, 4);
  m.section4_data_offset = s4 + 4;
  m.section4_data_length = m.section4_length >= 4 ? m.section4_length - 4 : 0;

  const std::uint64_t s5 = s4 + m.section4_length;
  if (s5 + 4 > n) return BufrError::section_truncated(s5, 5);
  if (std::memcmp(message.data() + s5, "7777", 4) != 0) return BufrError::bad_terminator();

  MERVANE_TRY(edition == 4 ? read_section1_edition4(message, m)
                           : read_section1_edition3_or_2(message, m));
  return m;
}

// The checks every edition shares before its number is known to be readable.
Result<std::uint8_t> edition_of(Bytes message) {
  if (message.size() < 8) return BufrError::too_short();
  if (std::memcmp(message.data(), "BUFR", 4) != 0) return BufrError::missing_marker();
  return message[7];
}

}  // namespace

Result<BufrMessage> parse_message(Bytes message) {
  MERVANE_ASSIGN(const std::uint8_t edition, edition_of(message));
  if (edition != 4) return BufrError::unsupported_edition(edition);
  return parse_sections(message, edition);
}

Result<BufrMessage> parse_message_any_edition(Bytes message) {
  MERVANE_ASSIGN(const std::uint8_t edition, edition_of(message));
  if (edition < 2 || edition > 4) return BufrError::unsupported_edition(edition, 2);
  return parse_sections(message, edition);
}

}  // namespace mervane

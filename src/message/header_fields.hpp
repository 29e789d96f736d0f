#pragma once

// Every field of sections 0 to 3 that BufrMessage holds, in its order: the one list from which
// each view of them is made (the module's getters, the package's header object and the names it
// lists), so that a field added here appears everywhere.
#define MERVANE_HEADER_FIELDS(X)    \
  X(total_length)                   \
  X(edition)                        \
  X(section1_length)                \
  X(master_table_number)            \
  X(originating_centre)             \
  X(originating_subcentre)          \
  X(update_sequence_number)         \
  X(local_section_present)          \
  X(data_category)                  \
  X(international_data_subcategory) \
  X(local_data_subcategory)         \
  X(master_tables_version_number)   \
  X(local_tables_version_number)    \
  X(typical_year)                   \
  X(typical_month)                  \
  X(typical_day)                    \
  X(typical_hour)                   \
  X(typical_minute)                 \
  X(typical_second)                 \
  X(section2_length)                \
  X(section3_length)                \
  X(number_of_subsets)              \
  X(observed_data)                  \
  X(compressed_data)                \
  X(unexpanded_descriptors)         \
  X(section4_length)                \
  X(section4_data_offset)           \
  X(section4_data_length)

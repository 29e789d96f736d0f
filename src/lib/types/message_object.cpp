

/*
 * Makes parsed BufrMessage records visible to Python as a BufrMessage type whose attributes come
 * from the getters table, which has one entry for each member of the struct.
 * init_bufr_message_type must run and succeed before wrap_message or wrap_messages create objects,
 * since PyType_Ready completes the type they use. wrap_message moves one message into a new
 * object, and wrap_messages does the same for a whole vector. message_of gives back the record
 * held by an object.
 */
#include "lib/types/holder.hpp"
#include "lib/types/types.hpp"

namespace mervane::py {
namespace {

// A member added to BufrMessage stays hidden from Python until it is listed here. The all-null
// entry marks where CPython stops reading the table.
PyGetSetDef getters[] = {
    MERVANE_FIELD(BufrMessage, total_length),
    MERVANE_FIELD(BufrMessage, edition),
    MERVANE_FIELD(BufrMessage, section1_length),
    MERVANE_FIELD(BufrMessage, master_table_number),
    MERVANE_FIELD(BufrMessage, originating_centre),
    MERVANE_FIELD(BufrMessage, originating_subcentre),
    MERVANE_FIELD(BufrMessage, update_sequence_number),
    MERVANE_FIELD(BufrMessage, local_section_present),
    MERVANE_FIELD(BufrMessage, data_category),
    MERVANE_FIELD(BufrMessage, international_data_subcategory),
    MERVANE_FIELD(BufrMessage, local_data_subcategory),
    MERVANE_FIELD(BufrMessage, master_tables_version_number),
    MERVANE_FIELD(BufrMessage, local_tables_version_number),
    MERVANE_FIELD(BufrMessage, typical_year),
    MERVANE_FIELD(BufrMessage, typical_month),
    MERVANE_FIELD(BufrMessage, typical_day),
    MERVANE_FIELD(BufrMessage, typical_hour),
    MERVANE_FIELD(BufrMessage, typical_minute),
    MERVANE_FIELD(BufrMessage, typical_second),
    MERVANE_FIELD(BufrMessage, section2_length),
    MERVANE_FIELD(BufrMessage, section3_length),
    MERVANE_FIELD(BufrMessage, number_of_subsets),
    MERVANE_FIELD(BufrMessage, observed_data),
    MERVANE_FIELD(BufrMessage, compressed_data),
    MERVANE_FIELD(BufrMessage, unexpanded_descriptors),
    MERVANE_FIELD(BufrMessage, section4_length),
    MERVANE_FIELD(BufrMessage, section4_data_offset),
    MERVANE_FIELD(BufrMessage, section4_data_length),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// Only the object header is set here; init_bufr_message_type completes the type.
PyTypeObject BufrMessageType = {PyVarObject_HEAD_INIT(nullptr, 0)};

bool init_bufr_message_type() {
  PyTypeObject& t = BufrMessageType;
  init_holder_type<BufrMessage>(t, "BufrMessage");
  // tp_getset has to be set before PyType_Ready, because that call builds the attributes into the
  // type's dictionary.
  t.tp_getset = getters;
  return PyType_Ready(&t) == 0;
}

PyObject* wrap_message(BufrMessage message) {
  return wrap_record<BufrMessage>(BufrMessageType, std::move(message));
}

PyObject* wrap_messages(std::vector<BufrMessage> messages) {
  return wrap_records(BufrMessageType, std::move(messages));
}

const BufrMessage& message_of(PyObject* obj) {
  return record_of<BufrMessage>(obj);
}

}  // namespace mervane::py

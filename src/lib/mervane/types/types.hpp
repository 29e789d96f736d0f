#pragma once

#include <Python.h>

#include <vector>

#include "api/api.hpp"
#include "data/decoded_value.hpp"
#include "message/bufr_message.hpp"
#include "tables/table_set.hpp"

namespace mervane::py {

// The six classes, in registration order. Each is made ready by its init function.
extern PyTypeObject BufrMessageType;
extern PyTypeObject DecodedValueType;
extern PyTypeObject DescriptorType;
extern PyTypeObject ElementDefinitionType;
extern PyTypeObject SequenceDefinitionType;
extern PyTypeObject TableSetType;

bool init_bufr_message_type();
bool init_decoded_value_type();
bool init_descriptor_type();
bool init_element_definition_type();
bool init_sequence_definition_type();
bool init_table_set_type();

// A new BufrMessage object owning `message`.
PyObject* wrap_message(BufrMessage message);
// A new list of new BufrMessage objects, the records moved into them in order.
PyObject* wrap_messages(std::vector<BufrMessage> messages);
// The record inside a BufrMessage object (the caller has checked the type).
const BufrMessage& message_of(PyObject* obj);

// A new list of new DecodedValue objects, in subset order. The values keep what their records
// point into alive: the TableSet object they were decoded with, or the tables loaded for them.
PyObject* wrap_values(DecodedSubsets values, PyObject* tables_object);
PyObject* wrap_values(api::DecodedMessage decoded);

PyObject* wrap_element(const ElementDefinition& element);
PyObject* wrap_sequence(const SequenceDefinition& sequence);

// The table set inside a TableSet object (the caller has checked the type).
const TableSet& table_set_of(PyObject* obj);

}  // namespace mervane::py

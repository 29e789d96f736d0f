#pragma once

#include <Python.h>

#include "lib/common/holder.hpp"
#include "tables/table_set.hpp"

namespace mervane::py {

// The counts of a table set, for the classes holding one (_mervane's TableSet, the package's
// Tables).
inline PyObject* table_set_element_count(PyObject* self, void*) {
  return guard([&] { return PyLong_FromSize_t(record_of<TableSet>(self).elements.size()); });
}

inline PyObject* table_set_sequence_count(PyObject* self, void*) {
  return guard([&] { return PyLong_FromSize_t(record_of<TableSet>(self).sequences.size()); });
}

inline PyGetSetDef table_set_getters[] = {
    {"element_count", table_set_element_count, nullptr, nullptr, nullptr},
    {"sequence_count", table_set_sequence_count, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace mervane::py

#pragma once

#include <Python.h>

#include "lib/common/errors.hpp"
#include "tables/table_set.hpp"

namespace mervane::py {

// The counts of a table set, for the classes holding one (_mervane's TableSet, the package's
// Tables); `Of` finds the set in an object of the class.
template <const TableSet& (*Of)(PyObject*)>
PyObject* table_set_element_count(PyObject* self, void*) {
  return guard([&] { return PyLong_FromSize_t(Of(self).elements.size()); });
}

template <const TableSet& (*Of)(PyObject*)>
PyObject* table_set_sequence_count(PyObject* self, void*) {
  return guard([&] { return PyLong_FromSize_t(Of(self).sequences.size()); });
}

template <const TableSet& (*Of)(PyObject*)>
inline PyGetSetDef table_set_getters[] = {
    {"element_count", table_set_element_count<Of>, nullptr, nullptr, nullptr},
    {"sequence_count", table_set_sequence_count<Of>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace mervane::py

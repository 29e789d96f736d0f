#pragma once

#include <Python.h>

#include <new>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "lib/common/convert.hpp"
#include "lib/common/errors.hpp"

namespace mervane::py {

// The one object layout of the module's classes: the Python head, then the core record the
// object owns (never a view into another object).
template <class Record>
struct Holder {
  PyObject_HEAD
  Record record;
};

template <class Record>
Record& record_of(PyObject* obj) {
  return reinterpret_cast<Holder<Record>*>(obj)->record;
}

template <class Record>
void dealloc_holder(PyObject* obj) {
  record_of<Record>(obj).~Record();
  Py_TYPE(obj)->tp_free(obj);
}

// A new object of `type` owning a record made from `args` (a record to move or copy, or the
// arguments of its constructor). The memory is not zeroed first, as tp_alloc would do: the
// record is constructed over it at once.
template <class Record, class... Args>
PyObject* wrap_record(PyTypeObject& type, Args&&... args) {
  Holder<Record>* obj = PyObject_New(Holder<Record>, &type);
  if (obj == nullptr) return nullptr;
  new (&obj->record) Record(std::forward<Args>(args)...);
  return reinterpret_cast<PyObject*>(obj);
}

// A new list of new objects of `type`, the records moved into them in order.
template <class Record>
PyObject* wrap_records(PyTypeObject& type, std::vector<Record> records) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(records.size()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < records.size(); ++i) {
    PyObject* obj = wrap_record<Record>(type, std::move(records[i]));
    if (obj == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), obj);
  }
  return list;
}

// A read-only attribute giving one field of the record.
template <class Record, auto Field>
PyObject* field_getter(PyObject* obj, void*) {
  return guard([&] { return to_py(record_of<Record>(obj).*Field); });
}

// The repr of every class: the core's text for the record.
template <class Record>
PyObject* repr_holder(PyObject* obj) {
  return guard([&] { return to_py(api::repr(record_of<Record>(obj))); });
}

// The parts every class shares; the caller adds its own before PyType_Ready. No class can be
// subclassed from Python.
template <class Record>
void init_holder_type(PyTypeObject& type, const char* name) {
  type.tp_name = name;
  type.tp_basicsize = sizeof(Holder<Record>);
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  type.tp_dealloc = dealloc_holder<Record>;
  if constexpr (requires(const Record& r) { api::repr(r); }) type.tp_repr = repr_holder<Record>;
}

}  // namespace mervane::py

// One getter table entry per record field, under the field's own name.
#define MERVANE_FIELD(Record, name) \
  { #name, ::mervane::py::field_getter < Record, &Record::name>, nullptr, nullptr, nullptr }

#include <algorithm>
#include <iterator>

#include "api/api.hpp"
#include "lib/common/convert.hpp"

#include "lib/common/errors.hpp"
#include "lib/common/header_getters.hpp"
#include "lib/common/holder.hpp"
#include "lib/common/py_ref.hpp"
#include "lib/package/package.hpp"

namespace mervane::py::package {

namespace {

// header[name]: a field by its name too, as a mapping of the fields gives it.
PyObject* field_by_name(PyObject* self, PyObject* key) {
  return guard([&]() -> PyObject* {
    for (std::size_t i = 0; i + 1 < std::size(header_getters); ++i) {
      if (PyUnicode_Check(key) &&
          PyUnicode_CompareWithASCIIString(key, header_getters[i].name) == 0)
        return header_getters[i].get(self, nullptr);
    }
    PyErr_SetObject(PyExc_KeyError, key);
    return nullptr;
  });
}

PyMappingMethods mapping = {nullptr, field_by_name, nullptr};

// The section 1 fields that choose the message's tables, as the core reads them.
PyObject* get_table_key(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    const TableKey key = api::table_key(header_of(self));
    return Py_BuildValue("(NNNNN)", to_py(key.master_table), to_py(key.master_version),
                         to_py(key.local_version), to_py(key.centre), to_py(key.subcentre));
  });
}

PyGetSetDef getters[std::size(header_getters) + 1] = {};

}  // namespace

PyTypeObject HeaderType = {PyVarObject_HEAD_INIT(nullptr, 0)};

bool init_header_type(PyObject* module) {
  PyTypeObject& t = HeaderType;
  init_holder_type<BufrMessage>(t, "mervane._native.Header");
  // The header fields, then the table key.
  std::copy(std::begin(header_getters), std::end(header_getters) - 1, std::begin(getters));
  getters[std::size(header_getters) - 1] = {"table_key", get_table_key, nullptr, nullptr, nullptr};
  t.tp_getset = getters;
  t.tp_as_mapping = &mapping;
  if (PyType_Ready(&t) != 0) return false;
  // The field names in order, for the package to present them without writing them out.
  PyRef names = steal(PyTuple_New(std::size(header_getters) - 1));
  if (!names) return false;
  for (std::size_t i = 0; i + 1 < std::size(header_getters); ++i) {
    PyObject* name = PyUnicode_FromString(header_getters[i].name);
    if (name == nullptr) return false;
    PyTuple_SET_ITEM(names.get(), static_cast<Py_ssize_t>(i), name);
  }
  return PyModule_AddObjectRef(module, "Header", reinterpret_cast<PyObject*>(&t)) == 0 &&
         PyModule_AddObjectRef(module, "HEADER_FIELDS", names.get()) == 0;
}

const BufrMessage& header_of(PyObject* obj) {
  return record_of<BufrMessage>(obj);
}

}  // namespace mervane::py::package

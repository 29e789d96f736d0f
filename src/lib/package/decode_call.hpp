#pragma once

#include <Python.h>

#include "lib/common/args.hpp"
#include "lib/common/py_ref.hpp"
#include "lib/package/package.hpp"
#include "tables/table_set.hpp"

namespace mervane::py::package {

// The arguments every decode of the package takes: (data, tables, max_values, header), the
// header optional where `format` puts it after "|". The Tables object is held for the call.
struct DecodeCall {
  BufferArg data;
  PyRef tables_object;
  unsigned long long max_values = 0;
  PyObject* header = nullptr;

  // `format` is the parse format with the function's name ("OO!K|O!:decode").
  bool take(PyObject* args, const char* format, const char* function) {
    PyObject* data_obj = nullptr;
    PyObject* tables_obj = nullptr;
    if (!PyArg_ParseTuple(args, format, &data_obj, &TablesType, &tables_obj, &max_values,
                          &HeaderType, &header)) {
      return false;
    }
    if (!data.take(function, "data", data_obj)) return false;
    tables_object = borrow(tables_obj);
    return true;
  }

  const TableSet& tables() const { return tables_of(tables_object.get()); }
};

}  // namespace mervane::py::package

#pragma once

#include <Python.h>

#include <utility>

#include "data/decoded_value.hpp"
#include "data/sinks.hpp"
#include "tables/table_set.hpp"

// The boundary of mervane._native, the package's own module on the same core: what the
// package needs beyond _mervane's fixed surface (message offsets, subsets, layered tables,
// values that know their units, arrays).
namespace mervane::py::package {

extern PyTypeObject TablesType;
extern PyTypeObject ValueType;
extern PyTypeObject BufferType;

bool init_tables_type();
bool init_value_type();
bool init_buffer_type();

// The table set inside a Tables object (the caller has checked the type).
const TableSet& tables_of(PyObject* obj);

// One decoded value as the package shows it: the record, its Table B entry (null for
// associated fields and markers) and the decode's owner (its Tables object and texts).
struct PackageValue {
  DecodedValue record;
  const ElementDefinition* definition = nullptr;
  PyObject* owner = nullptr;  // a strong reference

  PackageValue(const DecodedValue& value, const ElementDefinition* d, PyObject* o)
      : record(value), definition(d), owner(Py_NewRef(o)) {}
  PackageValue(const PackageValue&) = delete;
  ~PackageValue() { Py_DECREF(owner); }
};

// Lists of new Value objects, one list per subset.
PyObject* wrap_subsets(DecodedSubsets decoded, PyObject* tables);

// A dict of the arrays' parts: Buffer objects NumPy reads in place, and the texts.
PyObject* wrap_arrays(DecodedArrays arrays);

}  // namespace mervane::py::package

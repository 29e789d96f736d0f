#pragma once

#include <Python.h>

#include <utility>

#include "data/decoded_value.hpp"
#include "tables/table_set.hpp"

// The boundary of mervane._native, the package's own module on the same core: what the
// package needs beyond _mervane's fixed surface (message offsets, subsets, layered tables,
// values that know their units).
namespace mervane::py::package {

extern PyTypeObject TablesType;
extern PyTypeObject ValueType;

bool init_tables_type();
bool init_value_type();

// The table set inside a Tables object (the caller has checked the type).
const TableSet& tables_of(PyObject* obj);

// One decoded value as the package shows it: the record, its Table B entry (null for
// associated fields and markers) and the Tables object that owns that entry.
struct PackageValue {
  DecodedValue record;
  const ElementDefinition* definition = nullptr;
  PyObject* tables = nullptr;  // a strong reference

  PackageValue(DecodedValue value, const ElementDefinition* d, PyObject* owner)
      : record(std::move(value)), definition(d), tables(Py_NewRef(owner)) {}
  PackageValue(PackageValue&& other) noexcept
      : record(std::move(other.record)),
        definition(other.definition),
        tables(std::exchange(other.tables, nullptr)) {}
  PackageValue(const PackageValue&) = delete;
  ~PackageValue() { Py_XDECREF(tables); }
};

// Lists of new Value objects, one list per subset.
PyObject* wrap_subsets(DecodedSubsets decoded, PyObject* tables);

}  // namespace mervane::py::package

#pragma once

#include <Python.h>

#include <memory>

#include "data/decoded_value.hpp"
#include "data/level_tree.hpp"
#include "lib/common/py_ref.hpp"
#include "tables/table_set.hpp"

namespace mervane::py {

// What the values of one decode point into: the tables their names and meanings come from
// (held as the Python object that owns them, or as tables loaded for the decode) and their
// texts. A capsule holds it; every value of the decode refers to that capsule.
struct DecodeOwner {
  std::shared_ptr<const TableSet> tables;
  PyRef tables_object;
  TextStore texts;
  // The replications that number the decode's level nodes.
  LevelNodes level_nodes;
};

// A DecodedValue as Python holds it: the record and a reference to its decode's owner.
struct ValueRecord {
  DecodedValue value;
  PyObject* owner;

  ValueRecord(const DecodedValue& v, PyObject* o) : value(v), owner(Py_NewRef(o)) {}
  ValueRecord(const ValueRecord&) = delete;
  ~ValueRecord() { Py_DECREF(owner); }
};

// The attributes that _mervane's DecodedValue and the package's Value share, for objects
// holding a ValueRecord: descriptor, name, raw, raw_value, raw_text, raw_meaning and data.
extern PyGetSetDef decoded_value_getters[8];

// The record and the texts of its decode, for an object holding a ValueRecord.
const DecodedValue& value_record_of(PyObject* obj);
const TextStore& value_texts_of(PyObject* obj);

// A new capsule owning `owner`.
PyObject* wrap_owner(std::unique_ptr<DecodeOwner> owner);
// The owner inside a capsule made by wrap_owner.
const DecodeOwner& owner_of(PyObject* capsule);

}  // namespace mervane::py

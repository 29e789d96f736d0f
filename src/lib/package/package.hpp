#pragma once

#include <Python.h>

#include <memory>
#include <utility>

#include "data/decoded_value.hpp"
#include "data/sinks.hpp"
#include "error/bufr_error.hpp"
#include "lib/common/decode_owner.hpp"
#include "message/bufr_message.hpp"
#include "tables/table_set.hpp"

// The boundary of mervane._native, the package's own module on the same core: what the
// package needs beyond _mervane's fixed surface (message offsets, subsets, layered tables,
// values that know their units, arrays).
namespace mervane::py::package {

extern PyTypeObject TablesType;
extern PyTypeObject HeaderType;

// The Header type (a message's sections 0 to 3 as parsed) and HEADER_FIELDS, into `module`.
bool init_header_type(PyObject* module);
// The message inside a Header object (the caller has checked the type).
const BufrMessage& header_of(PyObject* obj);
extern PyTypeObject ValueType;
extern PyTypeObject BufferType;

bool init_tables_type();
bool init_value_type();
bool init_buffer_type();

// A Tables object's record: a table set shared with the process-wide cache.
struct PackageTables {
  std::shared_ptr<const TableSet> set;
};

// The table set inside a Tables object (the caller has checked the type).
const TableSet& tables_of(PyObject* obj);

// The table store's module functions: store_versions(path), the master versions it holds for
// master table 0; store_local_sets(path), (master_table, local_version, centre, subcentre,
// for_version_19) of each local set; store_names(path), {code: (key, name)}.
PyObject* store_versions(PyObject* module, PyObject* args);
PyObject* store_local_sets(PyObject* module, PyObject* args);
PyObject* store_names(PyObject* module, PyObject* args);

// A new Tables object sharing `set`.
PyObject* wrap_tables(std::shared_ptr<const TableSet> set);

// The package's exceptions: Error (a ValueError carrying `kind` and `descriptor`) and its
// TableError, for table sources that do not exist or cannot give a message's tables.
extern PyObject* Error;
extern PyObject* TableError;
bool init_errors(PyObject* module);

// Raises TableError for the core's NoTables errors, else Error, with the error's text.
PyObject* package_err(BufrError error);

// The module functions choosing tables: table_source, choose, table_versions, table_loads.
extern PyMethodDef table_functions[];
// The functions reading the tables that table messages carry: carried_tables, lay_over.
extern PyMethodDef carried_functions[];
// Writing messages: encode.
extern PyMethodDef encode_functions[];

// One decoded value as the package shows it: a ValueRecord, as _mervane holds it, whose owner
// holds the Tables object and the decode's level nodes; the value's Table B entry is looked up
// when a getter needs it. The base comes first, so _mervane's shared getters read it in place.
struct PackageValue : ValueRecord {
  std::uint32_t level;  // the node of the innermost repetition around the value

  PackageValue(const DecodedValue& v, PyObject* o, std::uint32_t node)
      : ValueRecord(v, o), level(node) {}
};

// (a tuple of new Value objects in subset order, the index where each subset begins).
PyObject* wrap_subsets(DecodedSubsets decoded, PyObject* tables);

// In a build with MERVANE_BENCH only: floor(count, layout) and its FloorValue type, into `module`.
bool init_floor(PyObject* module);

// A dict of the arrays' parts: Buffer objects NumPy reads in place, and the texts.
PyObject* wrap_arrays(DecodedArrays arrays);
// A Buffer object NumPy reads in place.
PyObject* wrap_buffer(PodArray<double> data);
PyObject* wrap_buffer(PodArray<std::uint32_t> data);

// decode_batch(items) -> {part: Buffer or list}: many messages, each (data, tables, max_values,
// header), decoded into one long form without the GIL; see batch.cpp.
PyObject* decode_batch(PyObject* module, PyObject* args);

// A Buffer of doubles NumPy reads in place.
PyObject* wrap_numbers(PodArray<double> numbers);

// Dumping a message's values as text or JSON: decode_for_dump, dump, and the Decoded type
// (into `module`) that carries a decode from one to the other.
extern PyMethodDef dump_functions[];
bool init_decoded_type(PyObject* module);

// The functions picking a few columns of a message, or of many: pick_columns, pick_batch.
extern PyMethodDef pick_functions[];

}  // namespace mervane::py::package

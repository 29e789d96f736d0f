/*
 * Implements the three value-decoding module functions. Each parses two required arguments,
 * converts them, runs the core decoder on the first message, and then hands the values to
 * wrap_values or raises ValueError. The two path-taking functions share decode_with_path, which is
 * instantiated on the decoder; the tables variant checks for a TableSet instead. Everything runs
 * under guard with the interpreter lock held.
 */
#include <string>

#include "api/api.hpp"
#include "lib/args.hpp"
#include "lib/errors.hpp"
#include "lib/functions.hpp"
#include "lib/py_ref.hpp"
#include "lib/types/types.hpp"

namespace mervane::py {
namespace {

PyObject* values_or_error(Result<std::vector<DecodedValue>> values) {
  // The error is moved out of the failed Result into to_py_err, which takes it by value.
  if (!values) return to_py_err(std::move(values).error());
  return wrap_values(std::move(values).value());
}

// decode_values and decode_values_with_definitions: `data` and a path naming the tables.
template <Result<std::vector<DecodedValue>> (*Decode)(Bytes, std::string_view)>
PyObject* decode_with_path(const char* function, const char* path_name, PyObject* args,
                           PyObject* kwargs) {
  const char* const names[] = {"data", path_name, nullptr};
  PyObject* data_obj = nullptr;
  PyObject* path_obj = nullptr;
  // Both arguments are required and may be given by position or keyword; the format becomes "OO:"
  // followed by the function name.
  if (!parse_args(function, args, kwargs, names, data_obj, path_obj)) return nullptr;
  Bytes data;
  std::string path;
  // data points into the bytes object, which the call's arguments keep alive until the decode
  // returns; the path is converted only once data has passed.
  if (!bytes_arg(function, "data", data_obj, data) ||
      !path_arg(function, path_name, path_obj, path)) {
    return nullptr;
  }
  return values_or_error(Decode(data, path));
}

}  // namespace

PyObject* decode_values(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&] {
    return decode_with_path<api::decode_first_with_table_dir>("decode_values", "table_dir", args,
                                                              kwargs);
  });
}

PyObject* decode_values_with_definitions(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&] {
    return decode_with_path<api::decode_first_with_definitions>("decode_values_with_definitions",
                                                                "definitions_root", args, kwargs);
  });
}

PyObject* decode_values_with_tables(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    const char* const function = "decode_values_with_tables";
    static const char* const names[] = {"data", "tables", nullptr};
    PyObject* data_obj = nullptr;
    PyObject* tables_obj = nullptr;
    if (!parse_args(function, args, kwargs, names, data_obj, tables_obj)) return nullptr;
    Bytes data;
    if (!bytes_arg(function, "data", data_obj, data)) return nullptr;
    if (!PyObject_TypeCheck(tables_obj, &TableSetType)) {
      // For example, a dict raises "decode_values_with_tables() argument 'tables' must be
      // TableSet, not dict".
      return bad_argument(function, "tables", "TableSet", tables_obj);
    }
    // Held for the call, so the table set outlives the decode whatever the caller does.
    PyRef held = borrow(tables_obj);
    // table_set_of returns a reference into the held object, which stays alive because held lasts
    // to the end of the lambda.
    return values_or_error(api::decode_first(data, table_set_of(held.get())));
  });
}

}  // namespace mervane::py

/*
 * Implements the three value-decoding module functions, running the decode itself outside the
 * interpreter lock. Arguments are parsed and converted while the lock is held. The core decode of
 * the first message then runs under without_gil. Back under the lock, the result becomes either a
 * ValueError or the object that wrap_values builds.
 */
#include <optional>
#include <string>

#include "api/api.hpp"
#include "lib/common/args.hpp"
#include "lib/common/errors.hpp"
#include "lib/common/py_ref.hpp"
#include "lib/mervane/functions.hpp"
#include "lib/mervane/types/types.hpp"

namespace mervane::py {
namespace {

// decode_values and decode_values_with_definitions: `data` and a path naming the tables.
template <Result<api::DecodedMessage> (*Decode)(Bytes, std::string_view)>
PyObject* decode_with_path(const char* function, const char* path_name, PyObject* args,
                           PyObject* kwargs) {
  const char* const names[] = {"data", path_name, nullptr};
  PyObject* data_obj = nullptr;
  PyObject* path_obj = nullptr;
  if (!parse_args(function, args, kwargs, names, data_obj, path_obj)) return nullptr;
  Bytes data;
  std::string path;
  if (!bytes_arg(function, "data", data_obj, data) ||
      !path_arg(function, path_name, path_obj, path)) {
    return nullptr;
  }
  // The result is built inside the lambda, so it waits here empty. without_gil either fills it or
  // rethrows to guard, so the dereferences below always find a value.
  std::optional<Result<api::DecodedMessage>> decoded;
  // Only C++ views and strings are read without the lock; data's bytes object cannot change and is
  // held by the call's arguments.
  without_gil([&] { decoded.emplace(Decode(data, path)); });
  if (!*decoded) return to_py_err(std::move(*decoded).error());
  return wrap_values(std::move(*decoded).value());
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
      return bad_argument(function, "tables", "TableSet", tables_obj);
    }
    // Held for the call, so the table set outlives the decode whatever the caller does.
    PyRef held = borrow(tables_obj);
    // The reference stays valid after the lock is released, because held keeps the table set
    // object alive for the whole lambda.
    const TableSet& tables = table_set_of(held.get());
    std::optional<Result<DecodedSubsets>> decoded;
    without_gil([&] { decoded.emplace(api::decode_first(data, tables)); });
    if (!*decoded) return to_py_err(std::move(*decoded).error());
    // The table set object is handed to wrap_values along with the values; the path variants pass
    // none.
    return wrap_values(std::move(*decoded).value(), held.get());
  });
}

}  // namespace mervane::py

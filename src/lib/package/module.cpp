#include <Python.h>

#include <optional>
#include "api/api.hpp"
#include "lib/common/args.hpp"
#include "lib/common/convert.hpp"
#include "lib/common/errors.hpp"
#include "lib/common/holder.hpp"
#include "lib/common/module_once.hpp"
#include "lib/common/py_ref.hpp"
#include "lib/package/package.hpp"

namespace mervane::py::package {
namespace {

// scan(data, at_end, max_frames=-1) -> ([(offset, length, damage or None), ...], consumed)
PyObject* scan(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* data_obj = nullptr;
    int at_end = 0;
    Py_ssize_t max_frames = -1;
    if (!PyArg_ParseTuple(args, "Op|n:scan", &data_obj, &at_end, &max_frames)) return nullptr;
    BufferArg data;
    if (!data.take("scan", "data", data_obj)) return nullptr;
    const std::size_t cap = max_frames < 0 ? SIZE_MAX : static_cast<std::size_t>(max_frames);
    const Scan found = api::scan(data.bytes(), at_end != 0, cap);
    PyRef list = steal(PyList_New(static_cast<Py_ssize_t>(found.messages.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < found.messages.size(); ++i) {
      const FoundMessage& m = found.messages[i];
      PyObject* damage = m.damage ? to_py(m.damage->display()) : Py_NewRef(Py_None);
      PyObject* item = Py_BuildValue("(NNN)", to_py(m.offset), to_py(m.length), damage);
      if (item == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return Py_BuildValue("(NN)", list.release(), to_py(found.consumed));
  });
}

// parse(data) -> the Header of the one message `data` holds, of edition 2, 3 or 4; decode and
// decode_arrays take it back, so that sections 0 to 3 are parsed once per message.
PyObject* parse(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* data_obj = nullptr;
    if (!PyArg_ParseTuple(args, "O:parse", &data_obj)) return nullptr;
    BufferArg data;
    if (!data.take("parse", "data", data_obj)) return nullptr;
    auto parsed = api::parse_one_any_edition(data.bytes());
    if (!parsed) return package_err(std::move(parsed).error());
    return wrap_record<BufrMessage>(HeaderType, std::move(parsed).value());
  });
}

// Each subset becomes a Subset object and a start in a list, ~170 bytes: as much as two values.
constexpr std::uint64_t kValuesPerSubset = 2;

// decode(data, tables, max_values, header=None) -> ((Value, ...), [subset start, ...]); the
// walk runs without the GIL. With the message's Header, sections 0 to 3 are not parsed again.
PyObject* decode(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* header_obj = nullptr;
    PyObject* data_obj = nullptr;
    PyObject* tables_obj = nullptr;
    unsigned long long max_values = 0;
    if (!PyArg_ParseTuple(args, "OO!K|O!:decode", &data_obj, &TablesType, &tables_obj, &max_values,
                          &HeaderType, &header_obj)) {
      return nullptr;
    }
    BufferArg data;
    if (!data.take("decode", "data", data_obj)) return nullptr;
    PyRef held = borrow(tables_obj);
    const TableSet& tables = tables_of(held.get());
    std::optional<Result<DecodedSubsets>> decoded;
    without_gil([&] {
      const DecodeLimits limits{max_values, kValuesPerSubset};
      decoded.emplace(header_obj != nullptr
                          ? api::decode_parsed(header_of(header_obj), data.bytes(), tables, limits)
                          : api::decode_message_any_edition(data.bytes(), tables, limits));
    });
    if (!*decoded) return package_err(std::move(*decoded).error());
    return wrap_subsets(std::move(*decoded).value(), held.get());
  });
}

// decode_arrays(data, tables, max_values, header=None) -> {part: Buffer or value}; no object
// per value.
PyObject* decode_arrays(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* header_obj = nullptr;
    PyObject* data_obj = nullptr;
    PyObject* tables_obj = nullptr;
    unsigned long long max_values = 0;
    if (!PyArg_ParseTuple(args, "OO!K|O!:decode_arrays", &data_obj, &TablesType, &tables_obj,
                          &max_values, &HeaderType, &header_obj)) {
      return nullptr;
    }
    BufferArg data;
    if (!data.take("decode_arrays", "data", data_obj)) return nullptr;
    PyRef held = borrow(tables_obj);
    const TableSet& tables = tables_of(held.get());
    std::optional<Result<DecodedArrays>> decoded;
    without_gil([&] {
      const DecodeLimits limits{max_values};
      decoded.emplace(
          header_obj != nullptr
              ? api::decode_parsed_arrays(header_of(header_obj), data.bytes(), tables, limits)
              : api::decode_message_arrays_any_edition(data.bytes(), tables, limits));
    });
    if (!*decoded) return package_err(std::move(*decoded).error());
    return wrap_arrays(std::move(*decoded).value());
  });
}

PyMethodDef functions[] = {
    {"scan", scan, METH_VARARGS, "scan(data, at_end, max_frames=-1, /)\n--\n\n"},
    {"parse", parse, METH_VARARGS, "parse(data, /)\n--\n\n"},
    {"decode", decode, METH_VARARGS, "decode(data, tables, max_values, header=None, /)\n--\n\n"},
    {"decode_arrays", decode_arrays, METH_VARARGS,
     "decode_arrays(data, tables, max_values, header=None, /)\n--\n\n"},
    {"store_versions", store_versions, METH_VARARGS, "store_versions(path, /)\n--\n\n"},
    {"store_local_sets", store_local_sets, METH_VARARGS, "store_local_sets(path, /)\n--\n\n"},
    {"store_names", store_names, METH_VARARGS, "store_names(path, /)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    // A size of 0: see ModuleOnce.
    PyModuleDef_HEAD_INIT,
    "mervane._native",
    nullptr,
    0,
    functions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

PyObject* make_module() {
  module_label = "mervane._native";
  if (!init_tables_type() || !init_value_type() || !init_buffer_type()) return nullptr;
  PyRef module = steal(PyModule_Create(&module_def));
  if (!module) return nullptr;
  if (!init_errors(module.get()) || !init_header_type(module.get()) ||
      PyModule_AddFunctions(module.get(), table_functions) != 0) {
    return nullptr;
  }
#ifdef MERVANE_BENCH
  if (!init_floor(module.get())) return nullptr;
#endif
  if (PyModule_AddObjectRef(module.get(), "Tables", reinterpret_cast<PyObject*>(&TablesType)) !=
          0 ||
      PyModule_AddObjectRef(module.get(), "Value", reinterpret_cast<PyObject*>(&ValueType)) != 0) {
    return nullptr;
  }
  return module.release();
}

}  // namespace
}  // namespace mervane::py::package

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__native() {
  static mervane::py::ModuleOnce once("mervane._native");
  return once.init(mervane::py::package::make_module);
}

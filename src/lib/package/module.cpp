#include <Python.h>

#include <memory>
#include <optional>
#include <string_view>
#include "api/api.hpp"
#include "lib/args.hpp"
#include "lib/convert.hpp"
#include "lib/decode_owner.hpp"
#include "lib/errors.hpp"
#include "lib/package/package.hpp"
#include "lib/py_ref.hpp"
#include "lib/types/holder.hpp"

namespace mervane::py::package {
namespace {

// scan(data, at_end) -> ([(offset, length, damage or None), ...], consumed)
PyObject* scan(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* data_obj = nullptr;
    int at_end = 0;
    if (!PyArg_ParseTuple(args, "Op:scan", &data_obj, &at_end)) return nullptr;
    BufferArg data;
    if (!data.take("scan", "data", data_obj)) return nullptr;
    const Scan found = api::scan(data.bytes(), at_end != 0);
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
      const DecodeLimits limits{max_values};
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

PyTypeObject FloorValueType = {PyVarObject_HEAD_INIT(nullptr, 0)};

// floor(count, layout) -> a list of `count` objects made from one ready record the way a decode
// makes its values, for the benchmarks: what a per-value path costs beyond decoding. "Value"
// makes the package's values; "DecodedValue" objects of _mervane's DecodedValue layout (its
// record and owner), which this module cannot make under that type.
PyObject* floor(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    Py_ssize_t count = 0;
    const char* layout = nullptr;
    if (!PyArg_ParseTuple(args, "ns:floor", &count, &layout)) return nullptr;
    const bool package = std::string_view(layout) == "Value";
    if (!package && std::string_view(layout) != "DecodedValue") {
      PyErr_SetString(PyExc_ValueError, "floor() layout must be \"Value\" or \"DecodedValue\"");
      return nullptr;
    }
    static const ElementDefinition element{
        12101, "airTemperature", "double", "AIR TEMPERATURE", "K", 2, 0, 16};
    DecodedValue record;
    record.descriptor = element.code;
    record.scale = record_scale(element.scale);
    record.name = &element.name;
    record.number = 273.15;
    record.raw = 27315;
    record.has_number = record.has_raw = true;
    auto made = std::make_unique<DecodeOwner>();
    made->tables_object = steal(wrap_tables(std::make_shared<const TableSet>()));
    if (!made->tables_object) return nullptr;
    PyRef owner = steal(wrap_owner(std::move(made)));
    PyRef list = steal(PyList_New(count));
    if (!owner || !list) return nullptr;
    for (Py_ssize_t i = 0; i < count; ++i) {
      PyObject* obj = package ? wrap_record<PackageValue>(ValueType, record, owner.get())
                              : wrap_record<ValueRecord>(FloorValueType, record, owner.get());
      if (obj == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), i, obj);
    }
    return list.release();
  });
}

PyMethodDef functions[] = {
    {"scan", scan, METH_VARARGS, "scan(data, at_end, /)\n--\n\n"},
    {"parse", parse, METH_VARARGS, "parse(data, /)\n--\n\n"},
    {"decode", decode, METH_VARARGS, "decode(data, tables, max_values, header=None, /)\n--\n\n"},
    {"decode_arrays", decode_arrays, METH_VARARGS,
     "decode_arrays(data, tables, max_values, header=None, /)\n--\n\n"},
    {"floor", floor, METH_VARARGS, "floor(count, layout, /)\n--\n\n"},
    {"store_versions", store_versions, METH_VARARGS, "store_versions(path, /)\n--\n\n"},
    {"store_local_sets", store_local_sets, METH_VARARGS, "store_local_sets(path, /)\n--\n\n"},
    {"store_names", store_names, METH_VARARGS, "store_names(path, /)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "mervane._native",
    nullptr,
    -1,
    functions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace mervane::py::package

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__native() {
  using namespace mervane::py;
  using namespace mervane::py::package;
  init_holder_type<ValueRecord>(FloorValueType, "mervane._native.FloorValue");
  if (!init_tables_type() || !init_value_type() || !init_buffer_type() ||
      PyType_Ready(&FloorValueType) != 0) {
    return nullptr;
  }
  PyRef module = steal(PyModule_Create(&module_def));
  if (!module) return nullptr;
  if (!init_errors(module.get()) || !init_header_type(module.get()) ||
      PyModule_AddFunctions(module.get(), table_functions) != 0) {
    return nullptr;
  }
  if (PyModule_AddObjectRef(module.get(), "Tables", reinterpret_cast<PyObject*>(&TablesType)) !=
          0 ||
      PyModule_AddObjectRef(module.get(), "Value", reinterpret_cast<PyObject*>(&ValueType)) != 0) {
    return nullptr;
  }
  return module.release();
}

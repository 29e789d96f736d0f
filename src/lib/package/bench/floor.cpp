#include <Python.h>

#include <memory>
#include <string_view>

#include "lib/common/decode_owner.hpp"
#include "lib/common/errors.hpp"
#include "lib/common/holder.hpp"
#include "lib/common/py_ref.hpp"
#include "lib/package/package.hpp"

// Built only with MERVANE_BENCH: the benchmark's floor of the per-value path, which no user of
// the package needs.
namespace mervane::py::package {
namespace {

PyTypeObject FloorValueType = {PyVarObject_HEAD_INIT(nullptr, 0)};

// floor(count, layout) -> a list of `count` objects made from one ready record the way a decode
// makes its values: what a per-value path costs beyond decoding. "Value" makes the package's
// values; "DecodedValue" objects of _mervane's DecodedValue layout (its record and owner), which
// this module cannot make under that type.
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
      PyObject* obj = package ? wrap_record<PackageValue>(ValueType, record, owner.get(), 0u)
                              : wrap_record<ValueRecord>(FloorValueType, record, owner.get());
      if (obj == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), i, obj);
    }
    return list.release();
  });
}

PyMethodDef floor_functions[] = {
    {"floor", floor, METH_VARARGS, "floor(count, layout, /)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

bool init_floor(PyObject* module) {
  init_holder_type<ValueRecord>(FloorValueType, "mervane._native.FloorValue");
  return PyType_Ready(&FloorValueType) == 0 && PyModule_AddFunctions(module, floor_functions) == 0;
}

}  // namespace mervane::py::package

#include <Python.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "lib/common/convert.hpp"
#include "lib/common/errors.hpp"
#include "lib/common/holder.hpp"
#include "lib/common/py_ref.hpp"
#include "lib/package/decode_call.hpp"
#include "lib/package/package.hpp"

namespace mervane::py::package {
namespace {

// A decode kept for `dump`, with the Tables object it was made with; no object per value.
struct DumpRecords {
  DecodedSubsets decoded;
  PyRef tables_object;
};

PyTypeObject DecodedType = {PyVarObject_HEAD_INIT(nullptr, 0)};

// How many subsets the decode holds.
PyObject* get_subsets(PyObject* obj, void*) {
  return to_py(static_cast<std::uint64_t>(record_of<DumpRecords>(obj).decoded.subsets));
}

PyGetSetDef decoded_getters[] = {
    {"subsets", get_subsets, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The same limits as decode(), so that a message decodes, or fails, as its Value objects do.
constexpr DecodeLimits dump_limits(std::uint64_t max_values) {
  return DecodeLimits{max_values, true, 2, true};
}

// decode_for_dump(data, tables, max_values, header=None) -> (Decoded, unread_bits); the walk
// runs without the GIL.
PyObject* decode_for_dump(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    DecodeCall call;
    if (!call.take(args, "OO!K|O!:decode_for_dump", "decode_for_dump")) return nullptr;
    const TableSet& tables = call.tables();
    std::optional<Result<DecodedSubsets>> decoded;
    without_gil([&] {
      const DecodeLimits limits = dump_limits(call.max_values);
      const Bytes data = call.data.bytes();
      decoded.emplace(call.header != nullptr
                          ? api::decode_parsed(header_of(call.header), data, tables, limits)
                          : api::decode_message_any_edition(data, tables, limits));
    });
    if (!*decoded) return package_err(std::move(*decoded).error());
    const std::uint64_t unread = decoded->value().unread_bits;
    PyObject* obj = wrap_record<DumpRecords>(
        DecodedType, DumpRecords{std::move(*decoded).value(), borrow(call.tables_object.get())});
    if (obj == nullptr) return nullptr;
    return Py_BuildValue("(NN)", obj, to_py(unread));
  });
}

// The subsets a dump writes, by index in the decode; false with an exception set.
bool subset_indices(PyObject* obj, std::size_t count, std::vector<std::size_t>& out) {
  PyRef items = steal(PySequence_Fast(obj, "dump() argument 'subsets' must be a sequence"));
  if (!items) return false;
  const Py_ssize_t size = PySequence_Fast_GET_SIZE(items.get());
  out.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    const Py_ssize_t index = PyLong_AsSsize_t(PySequence_Fast_GET_ITEM(items.get(), i));
    if (index == -1 && PyErr_Occurred()) return false;
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
      PyErr_Format(PyExc_IndexError, "subset %zd is not in a decode of %zu subsets", index, count);
      return false;
    }
    out.push_back(static_cast<std::size_t>(index));
  }
  return true;
}

// dump(decoded, json, subsets, total, chunk, write): the subsets as `mervane dump` prints them,
// each piece of at most `chunk` values formatted without the GIL and given to write(bytes).
PyObject* dump(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* decoded_obj = nullptr;
    int json = 0;
    PyObject* subsets_obj = nullptr;
    Py_ssize_t total = 0;
    Py_ssize_t chunk = 0;
    PyObject* write = nullptr;
    if (!PyArg_ParseTuple(args, "O!pOnnO:dump", &DecodedType, &decoded_obj, &json, &subsets_obj,
                          &total, &chunk, &write)) {
      return nullptr;
    }
    const DumpRecords& records = record_of<DumpRecords>(decoded_obj);
    std::vector<std::size_t> subsets;
    if (!subset_indices(subsets_obj, records.decoded.subsets, subsets)) return nullptr;
    DumpCursor cursor =
        api::dump_cursor(records.decoded, tables_of(records.tables_object.get()),
                         json != 0 ? DumpForm::Json : DumpForm::Text, std::move(subsets),
                         static_cast<std::size_t>(total < 0 ? 0 : total));
    const std::size_t values = static_cast<std::size_t>(chunk < 1 ? 1 : chunk);
    std::string piece;
    for (;;) {
      bool more = false;
      piece.clear();
      without_gil([&] { more = cursor.next(piece, values); });
      if (!more) break;
      PyRef bytes =
          steal(PyBytes_FromStringAndSize(piece.data(), static_cast<Py_ssize_t>(piece.size())));
      if (!bytes) return nullptr;
      PyRef done = steal(PyObject_CallOneArg(write, bytes.get()));
      if (!done) return nullptr;
    }
    Py_RETURN_NONE;
  });
}

// columns_json(decoded, unexpanded, first, count) -> the JSON of the columns of subsets
// [first, first + count), or None where the core writes none (see columns_json).
PyObject* columns_json(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* decoded_obj = nullptr;
    PyObject* unexpanded_obj = nullptr;
    Py_ssize_t first = 0;
    Py_ssize_t count = 0;
    if (!PyArg_ParseTuple(args, "O!Onn:columns_json", &DecodedType, &decoded_obj, &unexpanded_obj,
                          &first, &count)) {
      return nullptr;
    }
    std::vector<std::uint32_t> unexpanded;
    if (!codes_arg("columns_json", unexpanded_obj, unexpanded)) return nullptr;
    if (first < 0 || count < 0) Py_RETURN_NONE;
    const DumpRecords& records = record_of<DumpRecords>(decoded_obj);
    std::optional<std::string> json;
    without_gil([&] {
      json = api::dump_columns(records.decoded, tables_of(records.tables_object.get()), unexpanded,
                               static_cast<std::size_t>(first), static_cast<std::size_t>(count));
    });
    if (!json) Py_RETURN_NONE;
    return to_py(std::string_view(*json));
  });
}

}  // namespace

PyMethodDef dump_functions[] = {
    {"decode_for_dump", decode_for_dump, METH_VARARGS,
     "decode_for_dump(data, tables, max_values, header=None, /)\n--\n\n"},
    {"columns_json", columns_json, METH_VARARGS,
     "columns_json(decoded, unexpanded, first, count, /)\n--\n\n"},
    {"dump", dump, METH_VARARGS, "dump(decoded, json, subsets, total, chunk, write, /)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

bool init_decoded_type(PyObject* module) {
  init_holder_type<DumpRecords>(DecodedType, "mervane._native.Decoded");
  DecodedType.tp_getset = decoded_getters;
  return PyType_Ready(&DecodedType) == 0 &&
         PyModule_AddObjectRef(module, "Decoded", reinterpret_cast<PyObject*>(&DecodedType)) == 0;
}

}  // namespace mervane::py::package

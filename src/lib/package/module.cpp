#include <Python.h>

#include <cstdlib>
#include <optional>
#include "api/api.hpp"
#include "lib/common/args.hpp"
#include "lib/common/convert.hpp"
#include "lib/common/errors.hpp"
#include "lib/common/holder.hpp"
#include "lib/common/module_once.hpp"
#include "lib/common/py_ref.hpp"
#include "lib/package/decode_call.hpp"
#include "lib/package/package.hpp"

namespace mervane::py::package {
namespace {

// The frames of `data` as the reader yields them: (offset + base, bytes, Header, None) for a
// message, (offset + base, None, None, damage) for a damaged frame.
PyObject* frame_list(Bytes data, ParsedFrames found, std::uint64_t base) {
  PyRef list = steal(PyList_New(static_cast<Py_ssize_t>(found.frames.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < found.frames.size(); ++i) {
    ParsedFrame& f = found.frames[i];
    PyObject* item = nullptr;
    if (f.damage) {
      item = Py_BuildValue("(NOON)", to_py(base + f.offset), Py_None, Py_None,
                           to_py(f.damage->located()));
    } else {
      const Bytes bytes = data.subspan(f.offset, f.length);
      item = Py_BuildValue("(NNNO)", to_py(base + f.offset),
                           PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<Py_ssize_t>(bytes.size())),
                           wrap_record<BufrMessage>(HeaderType, std::move(*f.header)), Py_None);
    }
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

// frames(data, at_end, max_frames, base) -> ([frame, ...], consumed): at most max_frames frames
// of `data`, which starts at byte `base` of its source.
PyObject* frames(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* data_obj = nullptr;
    int at_end = 0;
    Py_ssize_t max_frames = 0;
    unsigned long long base = 0;
    if (!PyArg_ParseTuple(args, "OpnK:frames", &data_obj, &at_end, &max_frames, &base)) {
      return nullptr;
    }
    BufferArg data;
    if (!data.take("frames", "data", data_obj)) return nullptr;
    const std::size_t cap = max_frames < 0 ? SIZE_MAX : static_cast<std::size_t>(max_frames);
    ParsedFrames found = api::frames(data.bytes(), at_end != 0, cap);
    const std::uint64_t consumed = found.consumed;
    PyObject* list = frame_list(data.bytes(), std::move(found), base);
    if (list == nullptr) return nullptr;
    return Py_BuildValue("(NN)", list, to_py(consumed));
  });
}

// file_frames(path, limit) -> ([frame, ...], size, device, inode) of a regular file of at most
// `limit` bytes, read at once; None for any other path, which the reader opens and reads the
// general way.
PyObject* file_frames(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* path_obj = nullptr;
    Py_ssize_t limit = 0;
    if (!PyArg_ParseTuple(args, "O&n:file_frames", PyUnicode_FSConverter, &path_obj, &limit)) {
      return nullptr;
    }
    PyRef path = steal(path_obj);
    // Reused: a loop over many small files then allocates nothing here.
    thread_local std::vector<std::uint8_t> buffer;
    std::optional<SmallFile> file;
    without_gil([&] {
      file = api::read_small_file(
          std::string_view(PyBytes_AS_STRING(path.get()),
                           static_cast<std::size_t>(PyBytes_GET_SIZE(path.get()))),
          static_cast<std::size_t>(limit < 0 ? 0 : limit), buffer);
    });
    if (!file) Py_RETURN_NONE;
    const Bytes data(buffer.data(), file->size);
    return Py_BuildValue("(NNNN)", frame_list(data, api::frames(data, true), 0),
                         to_py(static_cast<std::uint64_t>(data.size())), to_py(file->device),
                         to_py(file->inode));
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
    DecodeCall call;
    if (!call.take(args, "OO!K|O!:decode", "decode")) return nullptr;
    const TableSet& tables = call.tables();
    std::optional<Result<DecodedSubsets>> decoded;
    without_gil([&] {
      const DecodeLimits limits{call.max_values, true, kValuesPerSubset, true};
      const Bytes data = call.data.bytes();
      decoded.emplace(call.header != nullptr
                          ? api::decode_parsed(header_of(call.header), data, tables, limits)
                          : api::decode_message_any_edition(data, tables, limits));
    });
    if (!*decoded) return package_err(std::move(*decoded).error());
    return wrap_subsets(std::move(*decoded).value(), call.tables_object.get());
  });
}

// The arrays of a decode, with the level of each value if `levels`.
PyObject* arrays_of(PyObject* args, const char* format, const char* function, bool levels) {
  return guard([&]() -> PyObject* {
    DecodeCall call;
    if (!call.take(args, format, function)) return nullptr;
    const TableSet& tables = call.tables();
    std::optional<Result<DecodedArrays>> decoded;
    without_gil([&] {
      DecodeLimits limits{call.max_values, true};
      limits.levels = levels;
      const Bytes data = call.data.bytes();
      decoded.emplace(call.header != nullptr
                          ? api::decode_parsed_arrays(header_of(call.header), data, tables, limits)
                          : api::decode_message_arrays_any_edition(data, tables, limits));
    });
    if (!*decoded) return package_err(std::move(*decoded).error());
    return wrap_arrays(std::move(*decoded).value());
  });
}

// decode_arrays(data, tables, max_values, header=None) -> {part: Buffer or value}; no object
// per value.
PyObject* decode_arrays(PyObject*, PyObject* args) {
  return arrays_of(args, "OO!K|O!:decode_arrays", "decode_arrays", false);
}

// decode_level_arrays(data, tables, max_values, header=None): decode_arrays with the level runs
// and replications filled.
PyObject* decode_level_arrays(PyObject*, PyObject* args) {
  return arrays_of(args, "OO!K|O!:decode_level_arrays", "decode_level_arrays", true);
}

// file_grew(path, size, device, inode) -> whether the file file_frames read (its size and
// identity) has grown since, under the same path.
PyObject* file_grew(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* path_obj = nullptr;
    unsigned long long size = 0;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (!PyArg_ParseTuple(args, "O&KKK:file_grew", PyUnicode_FSConverter, &path_obj, &size, &device,
                          &inode)) {
      return nullptr;
    }
    PyRef path = steal(path_obj);
    const SmallFile was{static_cast<std::size_t>(size), device, inode};
    return to_py(api::small_file_has_grown(
        std::string_view(PyBytes_AS_STRING(path.get()),
                         static_cast<std::size_t>(PyBytes_GET_SIZE(path.get()))),
        was));
  });
}

// getenv(name) -> the variable's value or None, from the process's environment, which os.environ
// writes through to: a reader asks for its table places on every open, so at C's cost.
PyObject* get_env(PyObject*, PyObject* arg) {
  const char* name = PyUnicode_AsUTF8(arg);
  if (name == nullptr) return nullptr;
  const char* value = std::getenv(name);
  if (value == nullptr) Py_RETURN_NONE;
  return PyUnicode_DecodeFSDefault(value);
}

// is_wmo_descriptor(code) -> whether `code` is one of WMO's own, not a centre's local one.
PyObject* is_wmo(PyObject*, PyObject* arg) {
  const unsigned long code = PyLong_AsUnsignedLong(arg);
  if (code == static_cast<unsigned long>(-1) && PyErr_Occurred()) return nullptr;
  return to_py(code < 1000000 && is_wmo_descriptor(static_cast<std::uint32_t>(code)));
}

PyMethodDef functions[] = {
    {"frames", frames, METH_VARARGS, "frames(data, at_end, max_frames, base, /)\n--\n\n"},
    {"file_frames", file_frames, METH_VARARGS, "file_frames(path, limit, /)\n--\n\n"},
    {"file_grew", file_grew, METH_VARARGS, "file_grew(path, size, device, inode, /)\n--\n\n"},
    {"parse", parse, METH_VARARGS, "parse(data, /)\n--\n\n"},
    {"decode", decode, METH_VARARGS, "decode(data, tables, max_values, header=None, /)\n--\n\n"},
    {"decode_arrays", decode_arrays, METH_VARARGS,
     "decode_arrays(data, tables, max_values, header=None, /)\n--\n\n"},
    {"decode_level_arrays", decode_level_arrays, METH_VARARGS,
     "decode_level_arrays(data, tables, max_values, header=None, /)\n--\n\n"},
    {"decode_batch", decode_batch, METH_VARARGS, "decode_batch(items, /)\n--\n\n"},
    {"store_versions", store_versions, METH_VARARGS, "store_versions(path, /)\n--\n\n"},
    {"is_wmo_descriptor", is_wmo, METH_O, "is_wmo_descriptor(code, /)\n--\n\n"},
    {"getenv", get_env, METH_O, "getenv(name, /)\n--\n\n"},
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
      PyModule_AddFunctions(module.get(), table_functions) != 0 ||
      PyModule_AddFunctions(module.get(), carried_functions) != 0 ||
      PyModule_AddFunctions(module.get(), pick_functions) != 0 ||
      PyModule_AddFunctions(module.get(), encode_functions) != 0 ||
      PyModule_AddFunctions(module.get(), dump_functions) != 0 ||
      !init_decoded_type(module.get())) {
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

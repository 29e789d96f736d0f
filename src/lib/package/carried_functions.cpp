#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "api/api.hpp"
#include "lib/common/args.hpp"
#include "lib/common/convert.hpp"
#include "lib/common/errors.hpp"
#include "lib/common/py_ref.hpp"
#include "lib/package/decode_call.hpp"
#include "lib/package/package.hpp"

namespace mervane::py::package {

namespace {

// A list of what `make` makes of each item, or null.
template <class T, class Make>
PyObject* list_of(const std::vector<T>& items, Make make) {
  PyRef list = steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyObject* item = make(items[i]);
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

PyObject* carried_to_py(const CarriedTables& carried) {
  PyObject* categories = list_of(carried.categories, [](const CategoryEntry& a) {
    return Py_BuildValue("(NNN)", to_py(a.number), to_py(a.mnemonic), to_py(a.description));
  });
  PyObject* elements = list_of(carried.elements, [](const ElementDefinition& e) {
    return Py_BuildValue("(NNNNNNNNN)", to_py(e.code), to_py(e.abbreviation), to_py(e.element_type),
                         to_py(e.name), to_py(e.unit), to_py(e.scale), to_py(e.reference),
                         to_py(e.width), to_py(std::string_view(kind_name(value_kind(e.unit)))));
  });
  PyObject* sequences = list_of(carried.sequences, [](const CarriedSequence& s) {
    return Py_BuildValue("(NNNN)", to_py(s.sequence.code), to_py(s.mnemonic), to_py(s.description),
                         to_py(s.sequence.members));
  });
  return Py_BuildValue("(NNN)", categories, elements, sequences);
}

// carried_tables(data, tables, max_values, header) -> ([(number, mnemonic, description), ...],
// [element tuple, ...], [(code, mnemonic, description, [member, ...]), ...]): the entries a
// table message carries, its values decoded with `tables`.
PyObject* carried_tables(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    DecodeCall call;
    if (!call.take(args, "OO!KO!:carried_tables", "carried_tables")) return nullptr;
    const TableSet& tables = call.tables();
    std::optional<Result<CarriedTables>> carried;
    without_gil([&] {
      carried.emplace(api::carried_tables(header_of(call.header), call.data.bytes(), tables,
                                          DecodeLimits{call.max_values}));
    });
    if (!*carried) return package_err(std::move(*carried).error());
    return carried_to_py(carried->value());
  });
}

bool text_item(PyObject* obj, std::string& out) {
  return path_arg("lay_over", "elements", obj, out);
}

bool element_arg(PyObject* obj, ElementDefinition& e) {
  PyObject* f[8] = {};
  // A kind after the width, as carried_tables gives it, is derived again from the unit.
  PyObject* kind = nullptr;
  if (!PyArg_ParseTuple(obj, "OOOOOOOO|O", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7],
                        &kind)) {
    return false;
  }
  long long scale = 0;
  long long reference = 0;
  std::uint64_t width = 0;
  if (!u32_arg("lay_over", "code", f[0], e.code) || !text_item(f[1], e.abbreviation) ||
      !text_item(f[2], e.element_type) || !text_item(f[3], e.name) || !text_item(f[4], e.unit)) {
    return false;
  }
  scale = PyLong_AsLongLong(f[5]);
  if (scale == -1 && PyErr_Occurred()) return false;
  reference = PyLong_AsLongLong(f[6]);
  if (reference == -1 && PyErr_Occurred()) return false;
  if (!unsigned_arg("lay_over", "width", f[7], UINT16_MAX, width)) return false;
  e.scale = static_cast<std::int32_t>(std::clamp<long long>(scale, INT32_MIN, INT32_MAX));
  e.reference = reference;
  e.width = static_cast<std::uint16_t>(width);
  return true;
}

bool sequence_arg(PyObject* obj, SequenceDefinition& s) {
  PyObject* code_obj = nullptr;
  PyObject* members_obj = nullptr;
  if (!PyArg_ParseTuple(obj, "OO", &code_obj, &members_obj)) return false;
  return u32_arg("lay_over", "code", code_obj, s.code) &&
         codes_arg("lay_over", members_obj, s.members);
}

template <class T, class Arg>
bool items_arg(PyObject* obj, std::vector<T>& out, Arg arg) {
  PyRef items = steal(PySequence_Tuple(obj));
  if (!items) return false;
  out.resize(static_cast<std::size_t>(PyTuple_GET_SIZE(items.get())));
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!arg(PyTuple_GET_ITEM(items.get(), static_cast<Py_ssize_t>(i)), out[i])) return false;
  }
  return true;
}

// lay_over(tables, elements, sequences) -> Tables: `tables` with Table B entries (element
// tuples) and Table D entries ((code, members)) laid over them.
PyObject* lay_over(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* tables_obj = nullptr;
    PyObject* elements_obj = nullptr;
    PyObject* sequences_obj = nullptr;
    if (!PyArg_ParseTuple(args, "O!OO:lay_over", &TablesType, &tables_obj, &elements_obj,
                          &sequences_obj)) {
      return nullptr;
    }
    std::vector<ElementDefinition> elements;
    std::vector<SequenceDefinition> sequences;
    if (!items_arg(elements_obj, elements, element_arg) ||
        !items_arg(sequences_obj, sequences, sequence_arg)) {
      return nullptr;
    }
    PyRef held = borrow(tables_obj);
    const TableSet& base = tables_of(held.get());
    std::optional<Result<std::shared_ptr<const TableSet>>> laid;
    without_gil([&] { laid.emplace(api::lay_over(base, elements, sequences)); });
    if (!*laid) return package_err(std::move(*laid).error());
    return wrap_tables(std::move(laid->value()));
  });
}

}  // namespace

PyMethodDef carried_functions[] = {
    {"carried_tables", carried_tables, METH_VARARGS,
     "carried_tables(data, tables, max_values, header, /)\n--\n\n"},
    {"lay_over", lay_over, METH_VARARGS, "lay_over(tables, elements, sequences, /)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace mervane::py::package

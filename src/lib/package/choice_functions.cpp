#include <optional>
#include <string>
#include <vector>

#include "api/api.hpp"
#include "lib/common/args.hpp"
#include "lib/common/convert.hpp"
#include "lib/common/errors.hpp"
#include "lib/common/py_ref.hpp"
#include "lib/package/package.hpp"
#include "tables/table_checks.hpp"

namespace mervane::py::package {

namespace {

// A source crosses as (kind, path, origin): the kind is the core's, passed back unread.
PyObject* source_to_py(const TableSource& source) {
  return Py_BuildValue("(NNN)", to_py(static_cast<std::uint8_t>(source.kind)),
                       to_py(source.path.string()), to_py(source.origin));
}

bool source_arg(const char* function, PyObject* obj, TableSource& out) {
  PyObject* kind_obj = nullptr;
  PyObject* path_obj = nullptr;
  PyObject* origin_obj = nullptr;
  if (!PyArg_ParseTuple(obj, "OOO", &kind_obj, &path_obj, &origin_obj)) return false;
  std::uint64_t kind = 0;
  std::string path;
  std::string origin;
  if (!unsigned_arg(function, "kind", kind_obj, static_cast<std::uint64_t>(SourceKind::Store),
                    kind) ||
      !path_arg(function, "path", path_obj, path) ||
      !path_arg(function, "origin", origin_obj, origin)) {
    return false;
  }
  out = TableSource{static_cast<SourceKind>(kind), path, origin};
  return true;
}

bool sources_arg(const char* function, PyObject* obj, std::vector<TableSource>& out) {
  PyRef items = steal(PySequence_Tuple(obj));
  if (!items) return false;
  out.resize(static_cast<std::size_t>(PyTuple_GET_SIZE(items.get())));
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!source_arg(function, PyTuple_GET_ITEM(items.get(), static_cast<Py_ssize_t>(i)), out[i]))
      return false;
  }
  return true;
}

// table_source(path, origin) -> (kind, path, origin); TableError if it holds no tables.
PyObject* table_source(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* path_obj = nullptr;
    PyObject* origin_obj = nullptr;
    if (!PyArg_ParseTuple(args, "OO:table_source", &path_obj, &origin_obj)) return nullptr;
    std::string path;
    std::string origin;
    if (!path_arg("table_source", "path", path_obj, path) ||
        !path_arg("table_source", "origin", origin_obj, origin)) {
      return nullptr;
    }
    auto source = api::table_source(path, origin);
    if (!source) return package_err(std::move(source).error());
    return source_to_py(source.value());
  });
}

// choose(key, sources, overlays, named=True) -> (Tables, rule, asked, used, master, [local, ...],
// source, note): master and local describe each part with its origin; source names the places read.
PyObject* choose(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    TableKey key;
    PyObject* sources_obj = nullptr;
    PyObject* overlays_obj = nullptr;
    int named = 1;
    if (!PyArg_ParseTuple(args, "(bbbHH)OO|p:choose", &key.master_table, &key.master_version,
                          &key.local_version, &key.centre, &key.subcentre, &sources_obj,
                          &overlays_obj, &named)) {
      return nullptr;
    }
    std::vector<TableSource> sources;
    std::vector<TableSource> overlays;
    if (!sources_arg("choose", sources_obj, sources) ||
        !sources_arg("choose", overlays_obj, overlays)) {
      return nullptr;
    }
    std::optional<Result<api::ChosenTables>> chosen;
    without_gil([&] {
      const CheckedTables checked;
      chosen.emplace(api::choose_tables(key, sources, overlays, named != 0));
    });
    if (!*chosen) return package_err(std::move(*chosen).error());
    api::ChosenTables& c = chosen->value();
    PyRef locals = steal(PyList_New(static_cast<Py_ssize_t>(c.plan.locals.size())));
    if (!locals) return nullptr;
    std::string source = layer_path(c.plan.master);
    for (std::size_t i = 0; i < c.plan.locals.size(); ++i) {
      PyObject* text = to_py(describe_layer(c.plan.locals[i]));
      if (text == nullptr) return nullptr;
      PyList_SET_ITEM(locals.get(), static_cast<Py_ssize_t>(i), text);
      source += " + " + layer_path(c.plan.locals[i]);
    }
    return Py_BuildValue("(NNNNNNNN)", wrap_tables(std::move(c.tables)),
                         to_py(std::string_view(rule_name(c.plan.rule))), to_py(c.plan.asked),
                         to_py(c.plan.used), to_py(describe_layer(c.plan.master)), locals.release(),
                         to_py(source), to_py(c.note));
  });
}

// table_versions(source) -> [version, ...] of master table 0, or None for every version.
PyObject* table_versions(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* source_obj = nullptr;
    if (!PyArg_ParseTuple(args, "O:table_versions", &source_obj)) return nullptr;
    TableSource source;
    if (!source_arg("table_versions", source_obj, source)) return nullptr;
    auto versions = api::table_versions(source);
    if (!versions) return package_err(std::move(versions).error());
    if (!versions.value()) return Py_NewRef(Py_None);
    const std::vector<std::uint8_t>& found = *versions.value();
    PyRef list = steal(PyList_New(static_cast<Py_ssize_t>(found.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < found.size(); ++i)
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), to_py(found[i]));
    return list.release();
  });
}

// operator(code) -> (name, what YYY means, what this YYY does), or None.
PyObject* describe_operator(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* code_obj = nullptr;
    if (!PyArg_ParseTuple(args, "O:operator", &code_obj)) return nullptr;
    std::uint32_t code = 0;
    if (!u32_arg("operator", "code", code_obj, code)) return nullptr;
    const auto found = api::describe_operator(code);
    if (!found) return Py_NewRef(Py_None);
    return Py_BuildValue("(NNN)", to_py(found->name), to_py(found->operand), to_py(found->meaning));
  });
}

PyObject* table_loads(PyObject*, PyObject*) {
  return guard([&] { return to_py(api::table_loads()); });
}

}  // namespace

PyMethodDef table_functions[] = {
    {"table_source", table_source, METH_VARARGS, "table_source(path, origin, /)\n--\n\n"},
    {"choose", choose, METH_VARARGS, "choose(key, sources, overlays, named=True, /)\n--\n\n"},
    {"table_versions", table_versions, METH_VARARGS, "table_versions(source, /)\n--\n\n"},
    {"table_loads", table_loads, METH_NOARGS, "table_loads()\n--\n\n"},
    {"operator", describe_operator, METH_VARARGS, "operator(code, /)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace mervane::py::package

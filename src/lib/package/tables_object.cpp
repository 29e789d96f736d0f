/*
 * Defines the Tables Python type, a holder whose record shares an immutable TableSet through a
 * shared_ptr, and the table store's module functions. The static loaders parse and range-check
 * their arguments, call a core loader, and then either raise through package_err or wrap the new
 * set with wrap_tables. The instance methods look descriptors up in the set behind self. The
 * store_* functions turn store listings into Python lists and dicts. init_tables_type must have
 * readied TablesType before wrap_tables makes any object.
 */
#include <memory>
#include <string>
#include <vector>

#include "api/api.hpp"
#include "lib/common/args.hpp"
#include "lib/common/holder.hpp"
#include "lib/common/py_ref.hpp"
#include "lib/common/table_set_getters.hpp"
#include "lib/package/package.hpp"
#include "tables/table_checks.hpp"

namespace mervane::py::package {
namespace {

// Dereferences the shared_ptr without a check, so every PackageTables record must hold a set;
// wrap_tables gives it one.
const TableSet& self_of(PyObject* obj) {
  return *record_of<PackageTables>(obj).set;
}

// load(master, locals=()): a master table directory with local directories over it.
PyObject* load(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    // Null-terminated keyword names, in positional order, for parse_args.
    static const char* const names[] = {"master", "locals", nullptr};
    PyObject* master_obj = nullptr;
    PyObject* locals_obj = nullptr;
    if (!parse_args("load", args, kwargs, names, master_obj, locals_obj)) return nullptr;
    std::string master;
    if (!path_arg("load", "master", master_obj, master)) return nullptr;
    // Any iterable of paths is copied into a tuple, so its size is known before the strings are
    // filled in.
    PyRef items = steal(PySequence_Tuple(locals_obj));
    if (!items) return nullptr;
    std::vector<std::string> locals(static_cast<std::size_t>(PyTuple_GET_SIZE(items.get())));
    for (std::size_t i = 0; i < locals.size(); ++i) {
      PyObject* item = PyTuple_GET_ITEM(items.get(), static_cast<Py_ssize_t>(i));
      if (!path_arg("load", "locals", item, locals[i])) return nullptr;
    }
    // The views point into `locals`, which lives until the lambda returns, past the load.
    const std::vector<std::string_view> views(locals.begin(), locals.end());
    const CheckedTables checked;
    auto tables = api::load_table_layers(master, views);
    if (!tables) return package_err(std::move(tables).error());
    // The loaded set moves into a new shared const TableSet, and the Tables object becomes one of
    // its owners.
    return wrap_tables(std::make_shared<const TableSet>(std::move(tables).value()));
  });
}

// The directory and key of load_bufrdc and load_bufrdc_local.
bool bufrdc_args(const char* function, PyObject* args, PyObject* kwargs, std::string& dir,
                 TableKey& key) {
  static const char* const names[] = {"dir",    "master_table", "master_version", "local_version",
                                      "centre", "subcentre",    nullptr};
  // objs[0] is the directory and objs[1..5] are the five key fields, following names.
  PyObject* objs[6] = {};
  if (!parse_args(function, args, kwargs, names, objs[0], objs[1], objs[2], objs[3], objs[4],
                  objs[5])) {
    return false;
  }
  std::uint64_t fields[5] = {};
  // Per-field upper bounds: master table and both versions fit in 8 bits, centre and subcentre in
  // 16. Each field is checked against its bound before the narrowing casts below.
  const std::uint64_t max[5] = {UINT8_MAX, UINT8_MAX, UINT8_MAX, UINT16_MAX, UINT16_MAX};
  for (int i = 0; i < 5; ++i) {
    // names and objs are offset by one because index 0 is dir.
    if (!unsigned_arg(function, names[i + 1], objs[i + 1], max[i], fields[i])) return false;
  }
  key = TableKey{static_cast<std::uint8_t>(fields[0]), static_cast<std::uint8_t>(fields[1]),
                 static_cast<std::uint8_t>(fields[2]), static_cast<std::uint16_t>(fields[3]),
                 static_cast<std::uint16_t>(fields[4])};
  // The directory is converted last, after every key field has been accepted.
  return path_arg(function, "dir", objs[0], dir);
}

// load_bufrdc(dir, ...): the master tables with the local ones over them that the key chooses
// in a directory of B and D table files.
PyObject* load_bufrdc(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    std::string dir;
    TableKey key;
    if (!bufrdc_args("load_bufrdc", args, kwargs, dir, key)) return nullptr;
    const CheckedTables checked;
    auto tables = api::load_bufrdc(dir, key);
    if (!tables) return package_err(std::move(tables).error());
    return wrap_tables(std::make_shared<const TableSet>(std::move(tables).value()));
  });
}

// load_bufrdc_local(dir, ...): only the local part, to lay over other master tables.
PyObject* load_bufrdc_local(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    std::string dir;
    TableKey key;
    if (!bufrdc_args("load_bufrdc_local", args, kwargs, dir, key)) return nullptr;
    const CheckedTables checked;
    auto tables = api::load_bufrdc_local(dir, key);
    if (!tables) return package_err(std::move(tables).error());
    return wrap_tables(std::make_shared<const TableSet>(std::move(tables).value()));
  });
}

PyObject* is_bufrdc_dir(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* path_obj = nullptr;
    if (!PyArg_ParseTuple(args, "O:is_bufrdc_dir", &path_obj)) return nullptr;
    std::string path;
    if (!path_arg("is_bufrdc_dir", "path", path_obj, path)) return nullptr;
    // A bad path raises through path_arg; otherwise the core's answer becomes True or False.
    return PyBool_FromLong(api::is_bufrdc_dir(path));
  });
}

// from_store(path, master_table, master_version, local_version, centre, subcentre): a master
// version of a table store with the local set the fields choose over it, if the store holds one.
PyObject* from_store(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"path",   "master_table", "master_version", "local_version",
                                        "centre", "subcentre",    nullptr};
    PyObject* objs[6] = {};
    if (!parse_args("from_store", args, kwargs, names, objs[0], objs[1], objs[2], objs[3], objs[4],
                    objs[5])) {
      return nullptr;
    }
    std::string path;
    if (!path_arg("from_store", "path", objs[0], path)) return nullptr;
    std::uint64_t fields[5] = {};
    // The same bounds as bufrdc_args: 8 bits for the first three fields, 16 for centre and
    // subcentre.
    const std::uint64_t max[5] = {0xFF, 0xFF, 0xFF, 0xFFFF, 0xFFFF};
    for (std::size_t i = 0; i < 5; ++i) {
      if (!unsigned_arg("from_store", names[i + 1], objs[i + 1], max[i], fields[i])) return nullptr;
    }
    // Field order matches TableKey: master table, master version, local version, centre,
    // subcentre.
    const TableKey key{static_cast<std::uint8_t>(fields[0]), static_cast<std::uint8_t>(fields[1]),
                       static_cast<std::uint8_t>(fields[2]), static_cast<std::uint16_t>(fields[3]),
                       static_cast<std::uint16_t>(fields[4])};
    auto tables = api::load_store(path, key, true);
    if (!tables) return package_err(std::move(tables).error());
    return wrap_tables(std::make_shared<const TableSet>(std::move(tables).value()));
  });
}

bool code_arg(const char* function, PyObject* args, std::uint32_t& code) {
  PyObject* code_obj = nullptr;
  // The format is built per call so that argument errors name the calling method; the temporary
  // string lives until PyArg_ParseTuple returns.
  if (!PyArg_ParseTuple(args, ("O:" + std::string(function)).c_str(), &code_obj)) return false;
  // The code must convert to a uint32 or the call raises.
  return u32_arg(function, "code", code_obj, code);
}

// (code, abbreviation, element_type, name, unit, scale, reference, width, kind), or None.
PyObject* element(PyObject* self, PyObject* args) {
  return guard([&]() -> PyObject* {
    std::uint32_t code = 0;
    if (!code_arg("element", args, code)) return nullptr;
    const ElementDefinition* e = self_of(self).element(code);
    // An unknown code gives None, not KeyError, and so does sequence below.
    if (e == nullptr) return Py_NewRef(Py_None);
    // Each "N" takes the new reference to_py returns, and the element's kind is shown by its name.
    return Py_BuildValue("(NNNNNNNNN)", to_py(e->code), to_py(e->abbreviation),
                         to_py(e->element_type), to_py(e->name), to_py(e->unit), to_py(e->scale),
                         to_py(e->reference), to_py(e->width),
                         to_py(std::string_view(kind_name(e->kind))));
  });
}

// The members of a sequence, or None.
PyObject* sequence(PyObject* self, PyObject* args) {
  return guard([&]() -> PyObject* {
    std::uint32_t code = 0;
    if (!code_arg("sequence", args, code)) return nullptr;
    const SequenceDefinition* s = self_of(self).sequence(code);
    return s == nullptr ? Py_NewRef(Py_None) : to_py(s->members);
  });
}

// {figure: meaning} of an element's code or flag table, or None.
PyObject* code_table(PyObject* self, PyObject* args) {
  return guard([&]() -> PyObject* {
    std::uint32_t code = 0;
    if (!code_arg("code_table", args, code)) return nullptr;
    const auto& tables = self_of(self).code_tables;
    const auto it = tables.find(code);
    // A code with no code or flag table gives None rather than an empty dict.
    if (it == tables.end()) return Py_NewRef(Py_None);
    PyRef dict = steal(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [figure, meaning] : it->second) {
      PyRef key = steal(to_py(figure));
      PyRef text = steal(to_py(meaning));
      // A failed conversion or insert drops the partly filled dict through its PyRef.
      if (!key || !text || PyDict_SetItem(dict.get(), key.get(), text.get()) != 0) return nullptr;
    }
    return dict.release();
  });
}

PyObject* expand(PyObject* self, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* descriptors = nullptr;
    if (!PyArg_ParseTuple(args, "O:expand", &descriptors)) return nullptr;
    std::vector<std::uint32_t> codes;
    if (!codes_arg("expand", descriptors, codes)) return nullptr;
    // Expands the descriptors against this object's set; a core failure, such as an unknown
    // descriptor, raises Error through package_err.
    auto expanded = api::expand(self_of(self), codes);
    if (!expanded) return package_err(std::move(expanded).error());
    return to_py(expanded.value());
  });
}

// The loaders are static, so they are called on the type itself, for example Tables.load(path);
// as_method adapts the keyword-taking functions to the method table's signature.
PyMethodDef methods[] = {
    {"load", as_method(load), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "load(master, locals)\n--\n\n"},
    {"load_bufrdc", as_method(load_bufrdc), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "load_bufrdc(dir, master_table, master_version, local_version, centre, subcentre)\n--\n\n"},
    {"load_bufrdc_local", as_method(load_bufrdc_local), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "load_bufrdc_local(dir, master_table, master_version, local_version, centre, "
     "subcentre)\n--\n\n"},
    {"is_bufrdc_dir", is_bufrdc_dir, METH_VARARGS | METH_STATIC, "is_bufrdc_dir(path, /)\n--\n\n"},
    {"from_store", as_method(from_store), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "from_store(path, master_table, master_version, local_version, centre, subcentre)\n--\n\n"},
    {"element", element, METH_VARARGS, "element($self, code, /)\n--\n\n"},
    {"sequence", sequence, METH_VARARGS, "sequence($self, code, /)\n--\n\n"},
    {"code_table", code_table, METH_VARARGS, "code_table($self, code, /)\n--\n\n"},
    {"expand", expand, METH_VARARGS, "expand($self, descriptors, /)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Only the object header is set here; init_tables_type fills the rest before PyType_Ready.
PyTypeObject TablesType = {PyVarObject_HEAD_INIT(nullptr, 0)};

bool init_tables_type() {
  PyTypeObject& t = TablesType;
  init_holder_type<PackageTables>(t, "mervane._native.Tables");
  t.tp_methods = methods;
  // The shared getters are instantiated with tables_of, so they read this type's set.
  t.tp_getset = table_set_getters<tables_of>;
  return PyType_Ready(&t) == 0;
}

// The exported name for self_of, used by the other package files that take a Tables argument.
const TableSet& tables_of(PyObject* obj) {
  return self_of(obj);
}

PyObject* store_versions(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* path_obj = nullptr;
    if (!PyArg_ParseTuple(args, "O:store_versions", &path_obj)) return nullptr;
    std::string path;
    if (!path_arg("store_versions", "path", path_obj, path)) return nullptr;
    auto versions = api::store_versions(path);
    if (!versions) return package_err(std::move(versions).error());
    // Versions are listed in the order the core returns them.
    PyRef list = steal(PyList_New(static_cast<Py_ssize_t>(versions.value().size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < versions.value().size(); ++i) {
      PyObject* item = to_py(versions.value()[i]);
      if (item == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
  });
}

PyObject* store_local_sets(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* path_obj = nullptr;
    if (!PyArg_ParseTuple(args, "O:store_local_sets", &path_obj)) return nullptr;
    std::string path;
    if (!path_arg("store_local_sets", "path", path_obj, path)) return nullptr;
    auto sets = api::store_local_sets(path);
    if (!sets) return package_err(std::move(sets).error());
    PyRef list = steal(PyList_New(static_cast<Py_ssize_t>(sets.value().size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < sets.value().size(); ++i) {
      const LocalSetKey& k = sets.value()[i];
      // Each local set becomes (master_table, local_version, centre, subcentre, for_version_19).
      PyObject* item = Py_BuildValue("(NNNNN)", to_py(k.master_table), to_py(k.local_version),
                                     to_py(k.centre), to_py(k.subcentre), to_py(k.for_version_19));
      if (item == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
  });
}

PyObject* store_names(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* path_obj = nullptr;
    if (!PyArg_ParseTuple(args, "O:store_names", &path_obj)) return nullptr;
    std::string path;
    if (!path_arg("store_names", "path", path_obj, path)) return nullptr;
    auto names = api::store_names(path);
    if (!names) return package_err(std::move(names).error());
    PyRef dict = steal(PyDict_New());
    if (!dict) return nullptr;
    // PyDict_SetItem replaces an existing key, so if two names share a code, the later one in the
    // list wins.
    for (const ElementName& n : names.value()) {
      PyRef code = steal(to_py(n.code));
      PyRef pair = steal(Py_BuildValue("(NN)", to_py(n.key), to_py(n.name)));
      if (!code || !pair || PyDict_SetItem(dict.get(), code.get(), pair.get()) != 0) return nullptr;
    }
    return dict.release();
  });
}

// The shared_ptr moves into the new object's record, and the set is freed only once its last
// owner, object or cache, lets it go.
PyObject* wrap_tables(std::shared_ptr<const TableSet> set) {
  return wrap_record<PackageTables>(TablesType, PackageTables{std::move(set)});
}

}  // namespace mervane::py::package

#include <string>
#include <vector>

#include "api/api.hpp"
#include "lib/common/args.hpp"
#include "lib/common/holder.hpp"
#include "lib/common/table_set_getters.hpp"
#include "lib/mervane/types/types.hpp"

namespace mervane::py {
namespace {

const TableSet& self_of(PyObject* obj) {
  return record_of<TableSet>(obj);
}

PyObject* create(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    if (PyTuple_GET_SIZE(args) != 0 || (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0)) {
      PyErr_SetString(PyExc_TypeError, "TableSet() takes no arguments");
      return nullptr;
    }
    return wrap_record<TableSet>(*type);
  });
}

PyObject* loaded(Result<TableSet> tables) {
  if (!tables) return to_py_err(std::move(tables).error());
  return wrap_record<TableSet>(TableSetType, std::move(tables).value());
}

// A loader taking one `path` argument.
template <Result<TableSet> (*Load)(std::string_view)>
PyObject* load_from_path(const char* function, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"path", nullptr};
  PyObject* path_obj = nullptr;
  if (!parse_args(function, args, kwargs, names, path_obj)) return nullptr;
  std::string path;
  if (!path_arg(function, "path", path_obj, path)) return nullptr;
  return loaded(Load(path));
}

PyObject* from_eccodes(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&] { return load_from_path<api::load_table_dir>("from_eccodes", args, kwargs); });
}

PyObject* from_bufr4_45(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&] { return load_from_path<api::load_bufr4_csv>("from_bufr4_45", args, kwargs); });
}

PyObject* from_definitions(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"path", "message", nullptr};
    PyObject* path_obj = nullptr;
    PyObject* message_obj = nullptr;
    if (!parse_args("from_definitions", args, kwargs, names, path_obj, message_obj)) {
      return nullptr;
    }
    std::string path;
    if (!path_arg("from_definitions", "path", path_obj, path)) return nullptr;
    if (!PyObject_TypeCheck(message_obj, &BufrMessageType)) {
      return bad_argument("from_definitions", "message", "BufrMessage", message_obj);
    }
    return loaded(api::load_definitions(path, message_of(message_obj)));
  });
}

// The `code` argument of a lookup; false with an exception set.
bool code_arg(const char* function, PyObject* args, PyObject* kwargs, std::uint32_t& code) {
  static const char* const names[] = {"code", nullptr};
  PyObject* code_obj = nullptr;
  return parse_args(function, args, kwargs, names, code_obj) &&
         u32_arg(function, "code", code_obj, code);
}

PyObject* get_element(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    std::uint32_t code = 0;
    if (!code_arg("get_element", args, kwargs, code)) return nullptr;
    const ElementDefinition* e = self_of(self).element(code);
    return e == nullptr ? Py_NewRef(Py_None) : wrap_element(*e);
  });
}

PyObject* get_sequence(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    std::uint32_t code = 0;
    if (!code_arg("get_sequence", args, kwargs, code)) return nullptr;
    const SequenceDefinition* s = self_of(self).sequence(code);
    return s == nullptr ? Py_NewRef(Py_None) : wrap_sequence(*s);
  });
}

PyObject* get_meaning(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"code", "raw", nullptr};
    PyObject* code_obj = nullptr;
    PyObject* raw_obj = nullptr;
    if (!parse_args("get_meaning", args, kwargs, names, code_obj, raw_obj)) return nullptr;
    std::uint32_t code = 0;
    std::uint64_t raw = 0;
    if (!u32_arg("get_meaning", "code", code_obj, code) ||
        !unsigned_arg("get_meaning", "raw", raw_obj, UINT64_MAX, raw)) {
      return nullptr;
    }
    const std::string* meaning = code_meaning(self_of(self), code, raw);
    return meaning == nullptr ? Py_NewRef(Py_None) : to_py(*meaning);
  });
}

PyObject* expand(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"descriptors", nullptr};
    PyObject* descriptors = nullptr;
    if (!parse_args("expand", args, kwargs, names, descriptors)) return nullptr;
    std::vector<std::uint32_t> codes;
    if (!codes_arg("expand", descriptors, codes)) return nullptr;
    auto expanded = api::expand(self_of(self), codes);
    if (!expanded) return to_py_err(std::move(expanded).error());
    return to_py(expanded.value());
  });
}

PyMethodDef methods[] = {
    {"from_eccodes", as_method(from_eccodes), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "from_eccodes(path)\n--\n\n"},
    {"from_definitions", as_method(from_definitions), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "from_definitions(path, message)\n--\n\n"},
    {"from_bufr4_45", as_method(from_bufr4_45), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "from_bufr4_45(path)\n--\n\n"},
    {"get_element", as_method(get_element), METH_VARARGS | METH_KEYWORDS,
     "get_element($self, code)\n--\n\n"},
    {"get_sequence", as_method(get_sequence), METH_VARARGS | METH_KEYWORDS,
     "get_sequence($self, code)\n--\n\n"},
    {"get_meaning", as_method(get_meaning), METH_VARARGS | METH_KEYWORDS,
     "get_meaning($self, code, raw)\n--\n\n"},
    {"expand", as_method(expand), METH_VARARGS | METH_KEYWORDS,
     "expand($self, descriptors)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject TableSetType = {PyVarObject_HEAD_INIT(nullptr, 0)};

bool init_table_set_type() {
  PyTypeObject& t = TableSetType;
  init_holder_type<TableSet>(t, "TableSet");
  t.tp_doc = "TableSet()\n--\n\n";
  t.tp_new = create;
  t.tp_methods = methods;
  t.tp_getset = table_set_getters<table_set_of>;
  return PyType_Ready(&t) == 0;
}

const TableSet& table_set_of(PyObject* obj) {
  return self_of(obj);
}

}  // namespace mervane::py

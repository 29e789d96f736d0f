/*
 * Creates the package's two exception types and turns a core BufrError into a raised Python
 * exception. init_errors must succeed before package_err runs, since package_err reads the Error
 * and TableError globals it fills. TableError subclasses Error, which subclasses ValueError, so an
 * `except Error` also catches table failures.
 */
#include <string>

#include "lib/common/convert.hpp"
#include "lib/common/py_ref.hpp"
#include "lib/package/package.hpp"

namespace mervane::py::package {

PyObject* Error = nullptr;
PyObject* TableError = nullptr;

bool init_errors(PyObject* module) {
  Error = PyErr_NewExceptionWithDoc(
      "mervane._native.Error",
      "A failure of the core: `kind` names it (\"element_not_found\", \"parse\" ...) and "
      "`descriptor` is the descriptor it concerns, or None.",
      PyExc_ValueError, nullptr);
  if (Error == nullptr) return false;
  TableError = PyErr_NewExceptionWithDoc(
      "mervane.TableError",
      "The tables for a message cannot be found, or lack a descriptor it uses.", Error, nullptr);
  return TableError != nullptr && PyModule_AddObjectRef(module, "Error", Error) == 0 &&
         PyModule_AddObjectRef(module, "TableError", TableError) == 0;
}

// The package branches on these attributes, never on the text.
PyObject* package_err(BufrError error) {
  // Only NoTables selects TableError; every other kind raises the base Error.
  PyObject* type = error.kind() == ErrorKind::NoTables ? TableError : Error;
  // With the file a table error was found in; _mervane's texts stay as they were.
  PyRef text = steal(to_py(error.located()));
  if (!text) return nullptr;
  PyRef exc = steal(PyObject_CallOneArg(type, text.get()));
  if (!exc) return nullptr;
  const auto descriptor = error.descriptor();
  PyRef kind = steal(to_py(std::string_view(kind_name(error.kind()))));
  PyRef code = steal(descriptor ? to_py(*descriptor) : Py_NewRef(Py_None));
  // If any conversion or attribute set fails, that call's Python error is already pending, so
  // returning nullptr reports it in place of the BufrError.
  if (!kind || !code || PyObject_SetAttrString(exc.get(), "kind", kind.get()) != 0 ||
      PyObject_SetAttrString(exc.get(), "descriptor", code.get()) != 0) {
    return nullptr;
  }
  PyErr_SetObject(type, exc.get());
  return nullptr;
}

}  // namespace mervane::py::package

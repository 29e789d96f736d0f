/*
 * Caches the module from its first successful make, together with the id of the interpreter that
 * made it.
 */
#include "lib/common/module_once.hpp"

namespace mervane::py {

PyObject* ModuleOnce::init(PyObject* (*make)()) {
  const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (module_ != nullptr) {
    if (interpreter != interpreter_) {
      PyErr_Format(PyExc_ImportError, "%s can be imported in only one interpreter per process",
                   name_);
      return nullptr;
    }
    return Py_NewRef(module_);
  }
  PyObject* module = make();
  // A failed make records nothing, so the next import tries again; module_ keeps its own
  // reference, which is never dropped.
  if (module == nullptr) return nullptr;
  module_ = Py_NewRef(module);
  interpreter_ = interpreter;
  return module;
}

}  // namespace mervane::py

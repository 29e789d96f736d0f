#pragma once

#include <Python.h>

#include <cstdint>

namespace mervane::py {

// The one initialisation policy of both modules: a module is made once per process and handed
// back on every later import (its definition has a size of 0, so the import system calls the
// initialiser each time); its static types cannot serve a second interpreter, which is refused.
class ModuleOnce {
 public:
  explicit ModuleOnce(const char* name) : name_(name) {}
  // The module, made by `make` on the first import.
  PyObject* init(PyObject* (*make)());

 private:
  const char* name_;
  PyObject* module_ = nullptr;
  std::int64_t interpreter_ = -1;
};

}  // namespace mervane::py

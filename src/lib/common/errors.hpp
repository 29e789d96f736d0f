#pragma once

#include <Python.h>

#include <exception>
#include <new>

#include "error/bufr_error.hpp"

namespace mervane::py {

// Raises ValueError with the error's display text; returns nullptr for `return to_py_err(e);`.
PyObject* to_py_err(BufrError error);

// Raises OSError with the Io error's text, without errno, strerror or filename set.
PyObject* to_os_error(const BufrError& error);

// TypeError in CPython's own words: "f() argument 'x' must be T, not U".
PyObject* bad_argument(const char* function, const char* argument, const char* expected,
                       PyObject* given);

// The name a module's unexpected failures carry: each module sets its own when it is made (the
// shared code is compiled into each module, so each has its own).
extern const char* module_label;

// Runs a boundary function so that no C++ exception reaches the interpreter.
template <class F>
PyObject* guard(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (...) {
    PyErr_Format(PyExc_SystemError, "%s: unexpected internal failure", module_label);
    return nullptr;
  }
}

// Runs `body` with the interpreter lock released; it must not touch Python objects. A C++
// exception is carried across and rethrown once the lock is back.
template <class F>
void without_gil(F&& body) {
  std::exception_ptr failure;
  Py_BEGIN_ALLOW_THREADS try { body(); } catch (...) {
    failure = std::current_exception();
  }
  Py_END_ALLOW_THREADS if (failure) std::rethrow_exception(failure);
}

}  // namespace mervane::py

/*
 * Declares the eight module-level functions; each takes the module, the positional tuple and the
 * keyword dict, and returns a new reference or nullptr with an exception set.
 */
#pragma once

#include <Python.h>

namespace mervane::py {

// The module functions, in registration order.
PyObject* parse_bytes(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* parse_file(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* parse_all_bytes(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* parse_all_file(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* expand_descriptors(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* decode_values(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* decode_values_with_tables(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* decode_values_with_definitions(PyObject* module, PyObject* args, PyObject* kwargs);

}  // namespace mervane::py

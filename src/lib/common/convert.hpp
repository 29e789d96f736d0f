#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::py {

// Record fields as new Python objects, for attribute getters and results.
inline PyObject* to_py(bool v) {
  return PyBool_FromLong(v);
}
inline PyObject* to_py(std::uint8_t v) {
  return PyLong_FromUnsignedLong(v);
}
inline PyObject* to_py(std::uint16_t v) {
  return PyLong_FromUnsignedLong(v);
}
inline PyObject* to_py(std::uint32_t v) {
  return PyLong_FromUnsignedLong(v);
}
inline PyObject* to_py(std::uint64_t v) {
  return PyLong_FromUnsignedLongLong(v);
}
inline PyObject* to_py(std::int32_t v) {
  return PyLong_FromLong(v);
}
inline PyObject* to_py(std::int64_t v) {
  return PyLong_FromLongLong(v);
}
inline PyObject* to_py(double v) {
  return PyFloat_FromDouble(v);
}
// A new str from UTF-8 bytes; invalid bytes become U+FFFD rather than failing.
PyObject* to_py(std::string_view v);
// A new list of ints.
PyObject* to_py(const std::vector<std::uint32_t>& codes);
// None when absent.
template <class T>
PyObject* to_py(const std::optional<T>& v) {
  return v ? to_py(*v) : Py_NewRef(Py_None);
}

}  // namespace mervane::py

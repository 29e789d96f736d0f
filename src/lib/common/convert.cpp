/*
 * Builds new Python str and list objects from core strings and descriptor codes.
 */
#include "lib/common/convert.hpp"

#include "lib/common/py_ref.hpp"

namespace mervane::py {

PyObject* to_py(std::string_view v) {
  return PyUnicode_DecodeUTF8(v.data(), static_cast<Py_ssize_t>(v.size()), "replace");
}

PyObject* to_py(const std::vector<std::uint32_t>& codes) {
  PyRef list = steal(PyList_New(static_cast<Py_ssize_t>(codes.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    PyObject* item = PyLong_FromUnsignedLong(codes[i]);
    if (item == nullptr) return nullptr;
    // PyList_SET_ITEM takes over item's reference; after an earlier failure the PyRef drops the
    // partly filled list.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

}  // namespace mervane::py

/*
 * Converts Python arguments into C++ values for the module functions. Each converter returns false
 * with a TypeError or OverflowError already set, so a caller only has to pass the failure on.
 * Bytes and buffers are read in place, paths are copied out as file-system bytes, and integers go
 * through __index__ with a range check. codes_arg runs u32_arg on each item of a sequence.
 */
#include "lib/common/args.hpp"

#include "lib/common/errors.hpp"
#include "lib/common/py_ref.hpp"

namespace mervane::py {

bool bytes_arg(const char* function, const char* name, PyObject* obj,
               std::span<const std::uint8_t>& out) {
  if (!PyBytes_Check(obj)) {
    bad_argument(function, name, "bytes", obj);
    return false;
  }
  // The span points into the bytes object's own storage, so it is valid only while the caller
  // holds obj.
  out = {reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(obj)),
         static_cast<std::size_t>(PyBytes_GET_SIZE(obj))};
  return true;
}

bool BufferArg::take(const char* function, const char* name, PyObject* obj) {
  if (!PyObject_CheckBuffer(obj)) {
    bad_argument(function, name, "a bytes-like object", obj);
    return false;
  }
  // PyBUF_SIMPLE asks for one contiguous run of bytes, which bytes() then reads as a span; on
  // failure PyObject_GetBuffer has already set its own exception.
  return PyObject_GetBuffer(obj, &view_, PyBUF_SIMPLE) == 0;
}

bool path_arg(const char* function, const char* name, PyObject* obj, std::string& out) {
  if (!PyUnicode_Check(obj)) {
    bad_argument(function, name, "str", obj);
    return false;
  }
  // A failed encoding leaves its exception set; on success the bytes are copied into out, so out
  // does not depend on the temporary.
  PyRef encoded = steal(PyUnicode_EncodeFSDefault(obj));
  if (!encoded) return false;
  out.assign(PyBytes_AS_STRING(encoded.get()),
             static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())));
  return true;
}

bool unsigned_arg(const char* function, const char* name, PyObject* obj, std::uint64_t max,
                  std::uint64_t& out) {
  if (PyFloat_Check(obj) || !PyIndex_Check(obj)) {
    bad_argument(function, name, "int", obj);
    return false;
  }
  PyRef index = steal(PyNumber_Index(obj));
  if (!index) return false;
  int overflow = 0;
  const long long small = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // A result of -1 can be a real value, so only PyErr_Occurred shows a failed conversion.
  if (small == -1 && PyErr_Occurred()) return false;
  std::uint64_t value = 0;
  bool in_range = false;
  // overflow is 0 when the value fits a long long, 1 above LLONG_MAX and -1 below LLONG_MIN, and
  // the last leaves in_range false. For max 4294967295, the value 4294967296 fits but fails the
  // range test and -1 fails the sign test; both raise OverflowError.
  if (overflow == 0) {
    in_range = small >= 0 && static_cast<std::uint64_t>(small) <= max;
    value = static_cast<std::uint64_t>(small);
  } else if (overflow > 0) {
    value = PyLong_AsUnsignedLongLong(index.get());
    // Above 2**64-1 the unsigned conversion raises too; that error is cleared so that the range
    // message below replaces it.
    if (value == static_cast<std::uint64_t>(-1) && PyErr_Occurred())
      PyErr_Clear();
    else
      in_range = value <= max;
  }
  if (!in_range) {
    PyErr_Format(PyExc_OverflowError, "%s() argument '%s' must be in range 0..%llu", function, name,
                 static_cast<unsigned long long>(max));
    return false;
  }
  out = value;
  return true;
}

bool codes_arg(const char* function, PyObject* obj, std::vector<std::uint32_t>& out) {
  if (PyUnicode_Check(obj) || !PySequence_Check(obj)) {
    bad_argument(function, "descriptors", "a sequence of int", obj);
    return false;
  }
  // A tuple of its own: an item's __index__ may change the caller's list while it is read.
  PyRef items = steal(PySequence_Tuple(obj));
  if (!items) return false;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(items.get());
  out.reserve(static_cast<std::size_t>(n));
  PyObject** item = PySequence_Fast_ITEMS(items.get());
  // Items are appended to out, which is not cleared first, and an empty sequence succeeds with
  // nothing added. The type test here gives a message naming the item's type, so u32_arg only ever
  // reports range, such as -1 or 2**32.
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (PyFloat_Check(item[i]) || !PyIndex_Check(item[i])) {
      PyErr_Format(PyExc_TypeError,
                   "%s() argument 'descriptors' must be a sequence of int, not one holding %.200s",
                   function, Py_TYPE(item[i])->tp_name);
      return false;
    }
    std::uint32_t code = 0;
    if (!u32_arg(function, "descriptors", item[i], code)) return false;
    out.push_back(code);
  }
  return true;
}

}  // namespace mervane::py

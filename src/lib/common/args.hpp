#pragma once

#include <Python.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mervane::py {

// Argument conversions. Each returns false with a Python exception set (TypeError naming the
// argument, or OverflowError), in the words of CPython's own argument parser.

// `bytes` or a subclass, read in place; the view lives as long as the object.
bool bytes_arg(const char* function, const char* name, PyObject* obj,
               std::span<const std::uint8_t>& out);

// Any object with the buffer protocol (bytes, bytearray, memoryview, mmap), read in place and
// released with the holder; while it is held, a bytearray cannot be resized nor an mmap closed.
class BufferArg {
 public:
  BufferArg() = default;
  BufferArg(const BufferArg&) = delete;
  BufferArg& operator=(const BufferArg&) = delete;
  ~BufferArg() {
    if (view_.obj != nullptr) PyBuffer_Release(&view_);
  }
  // False with TypeError set, naming the argument, for an object without the protocol.
  bool take(const char* function, const char* name, PyObject* obj);
  std::span<const std::uint8_t> bytes() const {
    return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
  }

 private:
  Py_buffer view_{};
};

// `str`, as the file-system encoding spells it (undecodable bytes come back as they were).
bool path_arg(const char* function, const char* name, PyObject* obj, std::string& out);

// An int (or an object with __index__) in 0..max.
bool unsigned_arg(const char* function, const char* name, PyObject* obj, std::uint64_t max,
                  std::uint64_t& out);

inline bool u32_arg(const char* function, const char* name, PyObject* obj, std::uint32_t& out) {
  std::uint64_t v = 0;
  if (!unsigned_arg(function, name, obj, UINT32_MAX, v)) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

// `descriptors`: any sequence but str, of ints in 0..4294967295.
bool codes_arg(const char* function, PyObject* obj, std::vector<std::uint32_t>& out);

// Parses `args` and `kwargs` into the objects named by `names` (null-terminated), all
// required, positional or keyword: "f() missing required argument ..." as CPython words it.
template <class... Objects>
bool parse_args(const char* function, PyObject* args, PyObject* kwargs, const char* const* names,
                Objects&... objects) {
  const std::string format = std::string(sizeof...(Objects), 'O') + ":" + function;
  return PyArg_ParseTupleAndKeywords(args, kwargs, format.c_str(), const_cast<char**>(names),
                                     &objects...) != 0;
}

// The PyCFunction form of a function taking keywords, cast as CPython itself casts it.
template <class F>
PyCFunction as_method(F f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(f));
}

}  // namespace mervane::py

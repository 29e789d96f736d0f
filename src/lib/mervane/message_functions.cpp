/*
 * Implements the four parse functions, which pair bytes or a path with parsing one message or all
 * of them. The argument helpers accept exactly one required argument, data or path. The core parse
 * result becomes a wrapped message or a list of messages. Only the file variants split I/O
 * failures from content failures, and all of the work runs under guard with the interpreter lock
 * held.
 */
#include <string>

#include "api/api.hpp"
#include "lib/common/args.hpp"
#include "lib/common/errors.hpp"
#include "lib/mervane/functions.hpp"
#include "lib/mervane/types/types.hpp"

namespace mervane::py {
namespace {

// The one argument of the four functions: `data` as bytes, or `path` as str.
bool data_arg(const char* function, PyObject* args, PyObject* kwargs, Bytes& data) {
  static const char* const names[] = {"data", nullptr};
  PyObject* data_obj = nullptr;
  // With one name the format becomes "O:" followed by the function name; bytes_arg then rejects
  // anything but bytes, so a bytearray raises TypeError.
  return parse_args(function, args, kwargs, names, data_obj) &&
         bytes_arg(function, "data", data_obj, data);
}

bool path_only_arg(const char* function, PyObject* args, PyObject* kwargs, std::string& path) {
  static const char* const names[] = {"path", nullptr};
  PyObject* path_obj = nullptr;
  return parse_args(function, args, kwargs, names, path_obj) &&
         path_arg(function, "path", path_obj, path);
}

// A file that cannot be read is an OSError; what its contents hold, a ValueError.
PyObject* file_error(BufrError error) {
  // The OSError carries only the message, as to_os_error builds it; the bytes functions never come
  // here and use to_py_err alone.
  if (error.kind() == ErrorKind::Io) return to_os_error(error);
  return to_py_err(std::move(error));
}

}  // namespace

PyObject* parse_bytes(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    Bytes data;
    if (!data_arg("parse_bytes", args, kwargs, data)) return nullptr;
    auto message = api::parse_one(data);
    if (!message) return to_py_err(std::move(message).error());
    return wrap_message(std::move(message).value());
  });
}

PyObject* parse_file(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    std::string path;
    if (!path_only_arg("parse_file", args, kwargs, path)) return nullptr;
    // The path is the file-system encoding of the str, so a name holding undecodable bytes reaches
    // the core as those bytes.
    auto message = api::parse_one_file(path);
    if (!message) return file_error(std::move(message).error());
    return wrap_message(std::move(message).value());
  });
}

PyObject* parse_all_bytes(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    Bytes data;
    if (!data_arg("parse_all_bytes", args, kwargs, data)) return nullptr;
    auto messages = api::parse_all(data);
    if (!messages) return to_py_err(std::move(messages).error());
    return wrap_messages(std::move(messages).value());
  });
}

PyObject* parse_all_file(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    std::string path;
    if (!path_only_arg("parse_all_file", args, kwargs, path)) return nullptr;
    auto messages = api::parse_all_file(path);
    if (!messages) return file_error(std::move(messages).error());
    return wrap_messages(std::move(messages).value());
  });
}

}  // namespace mervane::py

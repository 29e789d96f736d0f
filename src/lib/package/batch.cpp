#include <Python.h>

#include <deque>
#include <optional>
#include <vector>

#include "api/api.hpp"
#include "lib/common/convert.hpp"
#include "lib/common/errors.hpp"
#include "lib/common/py_ref.hpp"
#include "lib/package/decode_call.hpp"
#include "lib/package/package.hpp"

namespace mervane::py::package {
namespace {

// (begin, end, unread bits, None) of a message decoded, (begin, end, 0, (kind, text)) of one
// that failed, as package_err would have named its error.
PyObject* outcome(const BatchArrays::Outcome& o) {
  if (!o.error) {
    return Py_BuildValue("(NNNO)", to_py(o.begin), to_py(o.end), to_py(o.unread_bits), Py_None);
  }
  return Py_BuildValue("(NNN(NN))", to_py(o.begin), to_py(o.end), to_py(std::uint64_t{0}),
                       to_py(std::string_view(kind_name(o.error->kind()))),
                       to_py(o.error->located()));
}

PyObject* wrap_batch(BatchArrays batch) {
  PyRef texts = steal(PyList_New(static_cast<Py_ssize_t>(batch.texts.size())));
  PyRef outcomes = steal(PyList_New(static_cast<Py_ssize_t>(batch.outcomes.size())));
  if (!texts || !outcomes) return nullptr;
  for (std::size_t i = 0; i < batch.texts.size(); ++i) {
    const DecodedArrays::Text& t = batch.texts[i];
    PyObject* item = Py_BuildValue("(NN)", to_py(t.index), to_py(batch.text_store.get(t.ref)));
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(texts.get(), static_cast<Py_ssize_t>(i), item);
  }
  for (std::size_t i = 0; i < batch.outcomes.size(); ++i) {
    PyObject* item = outcome(batch.outcomes[i]);
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(outcomes.get(), static_cast<Py_ssize_t>(i), item);
  }
  return Py_BuildValue("{sNsNsNsNsNsNsN}", "value", wrap_buffer(std::move(batch.values)), "code",
                       wrap_buffer(std::move(batch.codes)), "descriptor",
                       wrap_buffer(std::move(batch.descriptors)), "subset",
                       wrap_buffer(std::move(batch.subsets)), "message",
                       wrap_buffer(std::move(batch.messages)), "texts", texts.release(), "outcomes",
                       outcomes.release());
}

}  // namespace

PyObject* decode_batch(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* given = nullptr;
    if (!PyArg_ParseTuple(args, "O!:decode_batch", &PyList_Type, &given)) return nullptr;
    // A copy of the list holds every item for the call, whatever the caller does to its own.
    PyRef items = steal(PyList_GetSlice(given, 0, PyList_GET_SIZE(given)));
    if (!items) return nullptr;
    const Py_ssize_t count = PyList_GET_SIZE(items.get());
    if (static_cast<std::uint64_t>(count) > UINT32_MAX) {
      PyErr_SetString(PyExc_OverflowError, "decode_batch() takes at most 4294967295 messages");
      return nullptr;
    }
    // A deque: each call holds its buffer in place.
    std::deque<DecodeCall> calls;
    std::vector<api::BatchItem> batch;
    batch.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
      PyObject* item = PyList_GET_ITEM(items.get(), i);
      if (!PyTuple_Check(item)) {
        PyErr_Format(PyExc_TypeError, "decode_batch() item %zd must be tuple, not %.200s", i,
                     Py_TYPE(item)->tp_name);
        return nullptr;
      }
      DecodeCall& call = calls.emplace_back();
      if (!call.take(item, "OO!KO!:decode_batch", "decode_batch")) return nullptr;
      batch.push_back({&header_of(call.header), call.data.bytes(), &call.tables(),
                       DecodeLimits{call.max_values, true}});
    }
    std::optional<BatchArrays> decoded;
    without_gil([&] { decoded.emplace(api::decode_batch(batch)); });
    return wrap_batch(std::move(*decoded));
  });
}

}  // namespace mervane::py::package

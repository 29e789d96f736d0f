#include <variant>
#include <vector>

#include "lib/common/holder.hpp"
#include "lib/common/py_ref.hpp"
#include "lib/package/package.hpp"

namespace mervane::py::package {
namespace {

// A decoded array handed to NumPy without a copy: np.frombuffer reads it in place and keeps
// the Buffer alive.
struct BufferRecord {
  std::variant<PodArray<double>, PodArray<std::uint32_t>> data;
};

int get_buffer(PyObject* obj, Py_buffer* view, int flags) {
  if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
    PyErr_SetString(PyExc_BufferError, "decoded arrays are read-only");
    view->obj = nullptr;
    return -1;
  }
  const BufferRecord& r = record_of<BufferRecord>(obj);
  const bool doubles = std::holds_alternative<PodArray<double>>(r.data);
  const void* data = std::visit([](const auto& v) -> const void* { return v.data(); }, r.data);
  const std::size_t count = std::visit([](const auto& v) { return v.size(); }, r.data);
  view->obj = Py_NewRef(obj);
  view->buf = const_cast<void*>(data);
  view->itemsize = doubles ? 8 : 4;
  view->len = static_cast<Py_ssize_t>(count) * view->itemsize;
  view->readonly = 1;
  view->ndim = 1;
  view->format = (flags & PyBUF_FORMAT) != 0 ? const_cast<char*>(doubles ? "d" : "I") : nullptr;
  view->shape = (flags & PyBUF_ND) != 0 ? &view->len : nullptr;
  view->strides = nullptr;
  view->suboffsets = nullptr;
  view->internal = nullptr;
  // The shape is counted in items, not bytes.
  if (view->shape != nullptr) {
    view->shape = reinterpret_cast<Py_ssize_t*>(&view->internal);
    *view->shape = static_cast<Py_ssize_t>(count);
  }
  if ((flags & PyBUF_STRIDES) == PyBUF_STRIDES) view->strides = &view->itemsize;
  return 0;
}

PyBufferProcs buffer_procs = {get_buffer, nullptr};

template <class T>
PyObject* buffer(PodArray<T> data) {
  return wrap_record<BufferRecord>(BufferType, BufferRecord{std::move(data)});
}

}  // namespace

PyObject* wrap_buffer(PodArray<double> data) {
  return buffer(std::move(data));
}
PyObject* wrap_buffer(PodArray<std::uint32_t> data) {
  return buffer(std::move(data));
}

PyTypeObject BufferType = {PyVarObject_HEAD_INIT(nullptr, 0)};

bool init_buffer_type() {
  PyTypeObject& t = BufferType;
  init_holder_type<BufferRecord>(t, "mervane._native.Buffer");
  t.tp_as_buffer = &buffer_procs;
  return PyType_Ready(&t) == 0;
}

PyObject* wrap_numbers(PodArray<double> numbers) {
  return buffer(std::move(numbers));
}

PyObject* wrap_arrays(DecodedArrays arrays) {
  PyRef texts = steal(PyList_New(static_cast<Py_ssize_t>(arrays.texts.size())));
  if (!texts) return nullptr;
  for (std::size_t i = 0; i < arrays.texts.size(); ++i) {
    const DecodedArrays::Text& t = arrays.texts[i];
    PyObject* item = Py_BuildValue("(NN)", to_py(t.index), to_py(arrays.text_store.get(t.ref)));
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(texts.get(), static_cast<Py_ssize_t>(i), item);
  }
  return Py_BuildValue(
      "{sNsNsNsNsNsNsNsNsNsNsNsNsNsN}", "subsets", to_py(std::uint64_t{arrays.subsets}),
      "unread_bits", to_py(arrays.unread_bits), "column_major", to_py(arrays.column_major),
      "columns", to_py(std::uint64_t{arrays.columns}), "values", buffer(std::move(arrays.values)),
      "codes", buffer(std::move(arrays.codes)), "descriptors",
      buffer(std::move(arrays.descriptors)), "subset_starts",
      buffer(std::move(arrays.subset_starts)), "level_starts",
      buffer(std::move(arrays.level_starts)), "level_runs", buffer(std::move(arrays.level_runs)),
      "replication_parents", buffer(std::move(arrays.level_nodes.parents)), "replication_firsts",
      buffer(std::move(arrays.level_nodes.firsts)), "replication_counts",
      buffer(std::move(arrays.level_nodes.counts)), "texts", texts.release());
}

}  // namespace mervane::py::package

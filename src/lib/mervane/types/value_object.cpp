#include <memory>

#include "lib/common/decode_owner.hpp"
#include "lib/common/holder.hpp"
#include "lib/common/py_ref.hpp"
#include "lib/mervane/types/types.hpp"

namespace mervane::py {
namespace {

PyObject* repr(PyObject* obj) {
  return guard([&] { return to_py(api::repr(value_record_of(obj), value_texts_of(obj))); });
}

// A new list of new DecodedValue objects in subset order, sharing one owner.
PyObject* wrap(DecodedSubsets values, std::shared_ptr<const TableSet> tables,
               PyObject* tables_object) {
  auto owner = std::make_unique<DecodeOwner>();
  owner->tables = std::move(tables);
  owner->tables_object = borrow(tables_object);
  owner->texts = std::move(values.texts);
  PyRef capsule = steal(wrap_owner(std::move(owner)));
  if (!capsule) return nullptr;
  PyRef list = steal(PyList_New(static_cast<Py_ssize_t>(values.values.size())));
  if (!list) return nullptr;
  Py_ssize_t n = 0;
  for (std::size_t s = 0; s < values.subsets; ++s) {
    const std::size_t size = values.subset_size(s);
    for (std::size_t i = 0; i < size; ++i) {
      PyObject* obj = wrap_record<ValueRecord>(DecodedValueType, values.at(s, i), capsule.get());
      if (obj == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), n++, obj);
    }
  }
  return list.release();
}

}  // namespace

PyTypeObject DecodedValueType = {PyVarObject_HEAD_INIT(nullptr, 0)};

bool init_decoded_value_type() {
  PyTypeObject& t = DecodedValueType;
  init_holder_type<ValueRecord>(t, "DecodedValue");
  t.tp_repr = repr;
  t.tp_getset = decoded_value_getters;
  return PyType_Ready(&t) == 0;
}

PyObject* wrap_values(DecodedSubsets values, PyObject* tables_object) {
  return wrap(std::move(values), nullptr, tables_object);
}

PyObject* wrap_values(api::DecodedMessage decoded) {
  return wrap(std::move(decoded.values), std::move(decoded.tables), nullptr);
}

}  // namespace mervane::py

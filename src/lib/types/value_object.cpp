/*
 * Exposes decoded values to Python as DecodedValue objects, each a ValueRecord holding a value and
 * a capsule around a DecodeOwner. All values from one decode share that owner, which holds the
 * text store and the tables. The text getters look strings up in that store, so they need the
 * capsule. wrap builds the owner once, moves the texts into it, and wraps every value of every
 * subset, in order, into one list. The two wrap_values overloads differ only in whether the owner
 * gets a TableSet or a Python tables object.
 */
#include <memory>

#include "lib/decode_owner.hpp"
#include "lib/py_ref.hpp"
#include "lib/types/holder.hpp"
#include "lib/types/types.hpp"

namespace mervane::py {
namespace {

const DecodedValue& value_of(PyObject* obj) {
  return record_of<ValueRecord>(obj).value;
}

// Texts live in the shared owner, not in the record, so reaching them goes through the capsule.
const TextStore& texts_of(PyObject* obj) {
  return owner_of(record_of<ValueRecord>(obj).owner).texts;
}

PyObject* get_descriptor(PyObject* obj, void*) {
  return guard([&] { return to_py(value_of(obj).descriptor); });
}

PyObject* get_name(PyObject* obj, void*) {
  return guard([&] { return to_py(*value_of(obj).name); });
}

PyObject* get_raw_value(PyObject* obj, void*) {
  return guard([&] { return to_py(value_of(obj).raw_value()); });
}

PyObject* get_raw(PyObject* obj, void*) {
  return guard([&] { return to_py(value_of(obj).raw_integer()); });
}

PyObject* get_raw_text(PyObject* obj, void*) {
  return guard([&] { return to_py(value_of(obj).raw_text(texts_of(obj))); });
}

PyObject* get_raw_meaning(PyObject* obj, void*) {
  return guard([&]() -> PyObject* {
    const std::string* meaning = value_of(obj).meaning;
    // A null meaning pointer means the value has none, and Python sees None rather than an empty
    // string.
    return meaning == nullptr ? Py_NewRef(Py_None) : to_py(*meaning);
  });
}

// The most telling form: the text, else the meaning, else the number, else None.
PyObject* get_data(PyObject* obj, void*) {
  return guard([&]() -> PyObject* {
    const DecodedValue& v = value_of(obj);
    // Text wins even when a meaning is also set. v.text is a handle into the owner's store, not
    // the string itself.
    if (v.has_text) return to_py(texts_of(obj).get(v.text));
    if (v.meaning != nullptr) return to_py(*v.meaning);
    return to_py(v.raw_value());
  });
}

PyObject* repr(PyObject* obj) {
  return guard([&] { return to_py(api::repr(value_of(obj), texts_of(obj))); });
}

PyGetSetDef getters[] = {
    {"descriptor", get_descriptor, nullptr, nullptr, nullptr},
    {"name", get_name, nullptr, nullptr, nullptr},
    {"raw_value", get_raw_value, nullptr, nullptr, nullptr},
    {"raw", get_raw, nullptr, nullptr, nullptr},
    {"raw_text", get_raw_text, nullptr, nullptr, nullptr},
    {"raw_meaning", get_raw_meaning, nullptr, nullptr, nullptr},
    {"data", get_data, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A new list of new DecodedValue objects in subset order, sharing one owner.
PyObject* wrap(DecodedSubsets values, std::shared_ptr<const TableSet> tables,
               PyObject* tables_object) {
  auto owner = std::make_unique<DecodeOwner>();
  owner->tables = std::move(tables);
  owner->tables_object = borrow(tables_object);
  owner->texts = std::move(values.texts);
  PyRef capsule = steal(wrap_owner(std::move(owner)));
  if (!capsule) return nullptr;
  // The list is sized to all values up front, so the loops must fill every slot. This relies on
  // the subset sizes summing to values.size(). PyList_SET_ITEM steals each reference and checks no
  // bounds.
  PyRef list = steal(PyList_New(static_cast<Py_ssize_t>(values.values.size())));
  if (!list) return nullptr;
  Py_ssize_t n = 0;
  // n counts across subsets, so each subset starts where the previous one ended. For example,
  // sizes 3 and 2 fill slots 0 to 2, then 3 to 4.
  for (std::size_t s = 0; s < values.subsets; ++s) {
    const std::size_t size = values.subset_size(s);
    for (std::size_t i = 0; i < size; ++i) {
      PyObject* obj = wrap_record<ValueRecord>(DecodedValueType, values.at(s, i), capsule.get());
      // On failure, the PyRef guards release the list and the capsule, along with the values
      // wrapped so far.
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
  t.tp_getset = getters;
  return PyType_Ready(&t) == 0;
}

PyObject* wrap_values(DecodedSubsets values, PyObject* tables_object) {
  // No TableSet here; the owner keeps the Python tables object instead.
  return wrap(std::move(values), nullptr, tables_object);
}

PyObject* wrap_values(api::DecodedMessage decoded) {
  // The decoded TableSet moves into the owner, and no Python tables object is kept.
  return wrap(std::move(decoded.values), std::move(decoded.tables), nullptr);
}

}  // namespace mervane::py

/*
 * Exposes a decoded value's fields as read-only attributes and keeps a decode's DecodeOwner alive
 * inside a named capsule. Each getter reaches the object's ValueRecord through record_of. Texts
 * resolve through the owner capsule that the record references, so they stay usable while any
 * value of that decode lives.
 */
#include "lib/common/decode_owner.hpp"

#include "lib/common/convert.hpp"
#include "lib/common/errors.hpp"
#include "lib/common/holder.hpp"

namespace mervane::py {
namespace {

// PyCapsule_GetPointer returns the pointer only for a capsule carrying this exact name, so
// wrap_owner, free_owner and owner_of must all use it.
constexpr const char* kOwnerName = "mervane decoded values";

void free_owner(PyObject* capsule) {
  delete static_cast<DecodeOwner*>(PyCapsule_GetPointer(capsule, kOwnerName));
}

const DecodedValue& value_of(PyObject* obj) {
  return record_of<ValueRecord>(obj).value;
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
  // raw_text is resolved against the texts of the value's own decode, found through its owner
  // capsule.
  return guard([&] { return to_py(value_of(obj).raw_text(value_texts_of(obj))); });
}

PyObject* get_raw_meaning(PyObject* obj, void*) {
  return guard([&]() -> PyObject* {
    const std::string* meaning = value_of(obj).meaning;
    return meaning == nullptr ? Py_NewRef(Py_None) : to_py(*meaning);
  });
}

// The most telling form: the text, else the meaning, else the number, else None.
PyObject* get_data(PyObject* obj, void*) {
  // has_text wins over meaning, and meaning over raw_value, so a value carrying both a text and a
  // meaning reports the text.
  return guard([&]() -> PyObject* {
    const DecodedValue& v = value_of(obj);
    if (v.has_text) return to_py(value_texts_of(obj).get(v.text));
    if (v.meaning != nullptr) return to_py(*v.meaning);
    return to_py(v.raw_value());
  });
}

}  // namespace

// Seven getters plus the null sentinel that marks the end of the table, hence the size of 8.
PyGetSetDef decoded_value_getters[8] = {
    {"descriptor", get_descriptor, nullptr, nullptr, nullptr},
    {"name", get_name, nullptr, nullptr, nullptr},
    {"raw_value", get_raw_value, nullptr, nullptr, nullptr},
    {"raw", get_raw, nullptr, nullptr, nullptr},
    {"raw_text", get_raw_text, nullptr, nullptr, nullptr},
    {"raw_meaning", get_raw_meaning, nullptr, nullptr, nullptr},
    {"data", get_data, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const DecodedValue& value_record_of(PyObject* obj) {
  return value_of(obj);
}

const TextStore& value_texts_of(PyObject* obj) {
  return owner_of(record_of<ValueRecord>(obj).owner).texts;
}

PyObject* wrap_owner(std::unique_ptr<DecodeOwner> owner) {
  PyObject* capsule = PyCapsule_New(owner.get(), kOwnerName, free_owner);
  // The unique_ptr gives up the owner only once the capsule exists. If PyCapsule_New fails, the
  // owner is deleted here; otherwise free_owner deletes it when the capsule is freed.
  if (capsule != nullptr) owner.release();
  return capsule;
}

const DecodeOwner& owner_of(PyObject* capsule) {
  return *static_cast<const DecodeOwner*>(PyCapsule_GetPointer(capsule, kOwnerName));
}

}  // namespace mervane::py

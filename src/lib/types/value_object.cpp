#include "lib/types/holder.hpp"
#include "lib/types/types.hpp"

namespace mervane::py {
namespace {

// The most telling form: the text, else the meaning, else the number, else None.
PyObject* get_data(PyObject* obj, void*) {
  return guard([&] {
    const DecodedValue& v = record_of<DecodedValue>(obj);
    if (v.raw_text) return to_py(*v.raw_text);
    if (v.raw_meaning) return to_py(*v.raw_meaning);
    return to_py(v.raw_value);
  });
}

PyGetSetDef getters[] = {
    MERVANE_FIELD(DecodedValue, descriptor),       MERVANE_FIELD(DecodedValue, name),
    MERVANE_FIELD(DecodedValue, raw_value),        MERVANE_FIELD(DecodedValue, raw),
    MERVANE_FIELD(DecodedValue, raw_text),         MERVANE_FIELD(DecodedValue, raw_meaning),
    {"data", get_data, nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject DecodedValueType = {PyVarObject_HEAD_INIT(nullptr, 0)};

bool init_decoded_value_type() {
  PyTypeObject& t = DecodedValueType;
  init_holder_type<DecodedValue>(t, "DecodedValue");
  t.tp_getset = getters;
  return PyType_Ready(&t) == 0;
}

PyObject* wrap_values(std::vector<DecodedValue> values) {
  return wrap_records(DecodedValueType, std::move(values));
}

}  // namespace mervane::py

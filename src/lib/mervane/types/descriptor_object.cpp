#include "descriptor/descriptor.hpp"
#include "lib/common/args.hpp"
#include "lib/common/holder.hpp"
#include "lib/mervane/types/types.hpp"

namespace mervane::py {
namespace {

PyObject* create(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"f", "x", "y", nullptr};
    PyObject* parts[3] = {};
    if (!parse_args("Descriptor", args, kwargs, names, parts[0], parts[1], parts[2])) {
      return nullptr;
    }
    std::uint64_t v[3] = {};
    for (int i = 0; i < 3; ++i) {
      if (!unsigned_arg("Descriptor", names[i], parts[i], 255, v[i])) return nullptr;
    }
    return wrap_record<Descriptor>(
        *type, Descriptor{static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]),
                          static_cast<std::uint8_t>(v[2])});
  });
}

PyObject* from_fxy(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"code", nullptr};
    PyObject* code_obj = nullptr;
    if (!parse_args("from_fxy", args, kwargs, names, code_obj)) return nullptr;
    std::uint32_t code = 0;
    if (!u32_arg("from_fxy", "code", code_obj, code)) return nullptr;
    return wrap_record<Descriptor>(DescriptorType, Descriptor::from_fxy(code));
  });
}

PyMethodDef methods[] = {
    {"from_fxy", as_method(from_fxy), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "from_fxy(code)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyObject* get_fxy(PyObject* obj, void*) {
  return guard([&] { return to_py(record_of<Descriptor>(obj).fxy()); });
}

PyGetSetDef getters[] = {
    MERVANE_FIELD(Descriptor, f),
    MERVANE_FIELD(Descriptor, x),
    MERVANE_FIELD(Descriptor, y),
    {"fxy", get_fxy, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject DescriptorType = {PyVarObject_HEAD_INIT(nullptr, 0)};

bool init_descriptor_type() {
  PyTypeObject& t = DescriptorType;
  init_holder_type<Descriptor>(t, "Descriptor");
  t.tp_doc = "Descriptor(f, x, y)\n--\n\n";
  t.tp_new = create;
  t.tp_methods = methods;
  t.tp_getset = getters;
  return PyType_Ready(&t) == 0;
}

}  // namespace mervane::py

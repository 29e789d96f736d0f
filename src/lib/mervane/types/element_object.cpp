#include "lib/common/holder.hpp"
#include "lib/mervane/types/types.hpp"

namespace mervane::py {
namespace {

PyGetSetDef getters[] = {
    MERVANE_FIELD(ElementDefinition, code),         MERVANE_FIELD(ElementDefinition, abbreviation),
    MERVANE_FIELD(ElementDefinition, element_type), MERVANE_FIELD(ElementDefinition, name),
    MERVANE_FIELD(ElementDefinition, unit),         MERVANE_FIELD(ElementDefinition, scale),
    MERVANE_FIELD(ElementDefinition, reference),    MERVANE_FIELD(ElementDefinition, width),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject ElementDefinitionType = {PyVarObject_HEAD_INIT(nullptr, 0)};

// No tp_new: the class cannot be called; objects come from TableSet.get_element only.
bool init_element_definition_type() {
  PyTypeObject& t = ElementDefinitionType;
  init_holder_type<ElementDefinition>(t, "ElementDefinition");
  t.tp_getset = getters;
  return PyType_Ready(&t) == 0;
}

PyObject* wrap_element(const ElementDefinition& element) {
  return wrap_record<ElementDefinition>(ElementDefinitionType, element);
}

}  // namespace mervane::py



#include "lib/common/holder.hpp"
#include "lib/mervane/types/types.hpp"

namespace mervane::py {
namespace {

PyGetSetDef getters[] = {
    MERVANE_FIELD(SequenceDefinition, code),
    MERVANE_FIELD(SequenceDefinition, members),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject SequenceDefinitionType = {PyVarObject_HEAD_INIT(nullptr, 0)};

// No tp_new: the class cannot be called; objects come from TableSet.get_sequence only.
bool init_sequence_definition_type() {
  PyTypeObject& t = SequenceDefinitionType;
  init_holder_type<SequenceDefinition>(t, "SequenceDefinition");
  t.tp_getset = getters;
  return PyType_Ready(&t) == 0;
}

PyObject* wrap_sequence(const SequenceDefinition& sequence) {
  return wrap_record<SequenceDefinition>(SequenceDefinitionType, sequence);
}

}  // namespace mervane::py

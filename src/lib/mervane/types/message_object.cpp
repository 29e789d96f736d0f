#include "lib/common/header_getters.hpp"
#include "lib/common/holder.hpp"
#include "lib/mervane/types/types.hpp"

namespace mervane::py {

PyTypeObject BufrMessageType = {PyVarObject_HEAD_INIT(nullptr, 0)};

bool init_bufr_message_type() {
  PyTypeObject& t = BufrMessageType;
  init_holder_type<BufrMessage>(t, "BufrMessage");
  t.tp_getset = header_getters;
  return PyType_Ready(&t) == 0;
}

PyObject* wrap_message(BufrMessage message) {
  return wrap_record<BufrMessage>(BufrMessageType, std::move(message));
}

PyObject* wrap_messages(std::vector<BufrMessage> messages) {
  return wrap_records(BufrMessageType, std::move(messages));
}

const BufrMessage& message_of(PyObject* obj) {
  return record_of<BufrMessage>(obj);
}

}  // namespace mervane::py

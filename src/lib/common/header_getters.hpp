#pragma once

#include <Python.h>

#include "lib/common/holder.hpp"
#include "message/bufr_message.hpp"
#include "message/header_fields.hpp"

namespace mervane::py {

// One getter per header field, for the classes holding a BufrMessage (_mervane's BufrMessage,
// the package's Header).
inline PyGetSetDef header_getters[] = {
#define MERVANE_HEADER_GETTER(name) MERVANE_FIELD(BufrMessage, name),
    MERVANE_HEADER_FIELDS(MERVANE_HEADER_GETTER)
#undef MERVANE_HEADER_GETTER
        {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace mervane::py

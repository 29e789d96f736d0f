#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "descriptor/descriptor.hpp"
#include "lib/package/package.hpp"
#include "lib/py_ref.hpp"
#include "lib/types/holder.hpp"

namespace mervane::py::package {
namespace {

enum class Kind { Number, Text, Code, Flag, Other };

bool contains_folded(std::string_view text, std::string_view upper) {
  if (text.size() < upper.size()) return false;
  for (std::size_t i = 0; i + upper.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < upper.size() && (text[i + k] & ~0x20) == (upper[k] & ~0x20))
      ++k;
    if (k == upper.size()) return true;
  }
  return false;
}

// Code and flag tables go by their unit ("CODE TABLE", "Common CODE TABLE C-1", "Flag table").
Kind kind_of(const PackageValue& v) {
  if (v.definition == nullptr) return Kind::Other;
  const std::string& unit = v.definition->unit;
  if (unit == "CCITT IA5") return Kind::Text;
  if (contains_folded(unit, "FLAG TABLE")) return Kind::Flag;
  if (contains_folded(unit, "CODE TABLE")) return Kind::Code;
  return Kind::Number;
}

const PackageValue& self_of(PyObject* obj) {
  return record_of<PackageValue>(obj);
}

bool missing(const DecodedValue& r) {
  return !r.raw_value;
}

// A value read with scale s <= 0 is k * 10^-s for a whole k. The double is k divided by the
// reciprocal of 10^-s, which can leave it a few units short (238 * 10^8 reads as
// 23799999999.999996), so k is rounded back out of it and multiplied in Python's integers.
PyObject* whole_number(double value, std::int32_t scale) {
  if (scale == 0) return PyLong_FromDouble(std::nearbyint(value));
  const double power = std::pow(10.0, -static_cast<double>(scale));
  PyRef k = steal(PyLong_FromDouble(std::nearbyint(value / power)));
  PyRef ten = steal(PyLong_FromLong(10));
  PyRef exponent = steal(PyLong_FromLong(-static_cast<long>(scale)));
  if (!k || !ten || !exponent) return nullptr;
  PyRef factor = steal(PyNumber_Power(ten.get(), exponent.get(), Py_None));
  if (!factor) return nullptr;
  return PyNumber_Multiply(k.get(), factor.get());
}

// The value: text, a code figure, a whole number or a float; None when missing.
PyObject* get_value(PyObject* obj, void*) {
  return guard([&]() -> PyObject* {
    const PackageValue& v = self_of(obj);
    const DecodedValue& r = v.record;
    switch (kind_of(v)) {
      case Kind::Text:
        return to_py(r.raw_text);
      case Kind::Code:
      case Kind::Flag:
        return missing(r) ? Py_NewRef(Py_None) : to_py(r.raw);
      case Kind::Number:
        if (missing(r)) return Py_NewRef(Py_None);
        if (r.scale <= 0 && std::isfinite(*r.raw_value)) return whole_number(*r.raw_value, r.scale);
        return to_py(*r.raw_value);
      case Kind::Other:
        // An associated field is a plain integer; a marker carries nothing.
        return r.descriptor == kAssociatedFieldCode ? to_py(r.raw) : Py_NewRef(Py_None);
    }
    return Py_NewRef(Py_None);
  });
}

PyObject* get_unit(PyObject* obj, void*) {
  return guard([&]() -> PyObject* {
    const PackageValue& v = self_of(obj);
    return v.definition == nullptr ? PyUnicode_FromString("") : to_py(v.definition->unit);
  });
}

// The code figure of a code or flag table element, else None.
PyObject* get_code(PyObject* obj, void*) {
  return guard([&]() -> PyObject* {
    const PackageValue& v = self_of(obj);
    const Kind kind = kind_of(v);
    if (kind != Kind::Code && kind != Kind::Flag) return Py_NewRef(Py_None);
    return to_py(v.record.raw);
  });
}

// The bits set in a flag value that is not missing, numbered from 1 at the most significant.
std::vector<std::uint32_t> set_bits(const PackageValue& v) {
  std::vector<std::uint32_t> bits;
  if (kind_of(v) != Kind::Flag || missing(v.record) || !v.record.raw) return bits;
  const std::uint32_t width = v.definition->width;
  const std::uint64_t raw = *v.record.raw;
  for (std::uint32_t bit = 1; bit <= width && bit <= 64; ++bit) {
    if ((raw >> (width - bit)) & 1u) bits.push_back(bit);
  }
  return bits;
}

PyObject* get_flags(PyObject* obj, void*) {
  return guard([&]() -> PyObject* {
    const std::vector<std::uint32_t> bits = set_bits(self_of(obj));
    PyRef tuple = steal(PyTuple_New(static_cast<Py_ssize_t>(bits.size())));
    if (!tuple) return nullptr;
    for (std::size_t i = 0; i < bits.size(); ++i) {
      PyObject* item = to_py(bits[i]);
      if (item == nullptr) return nullptr;
      PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), item);
    }
    return tuple.release();
  });
}

// A code table's meaning of the figure; for a flag table the meanings of the set bits joined
// by "; "; None where the tables give none.
PyObject* get_meaning(PyObject* obj, void*) {
  return guard([&]() -> PyObject* {
    const PackageValue& v = self_of(obj);
    if (kind_of(v) != Kind::Flag || missing(v.record)) return to_py(v.record.raw_meaning);
    const TableSet& tables = tables_of(v.tables);
    std::string joined;
    for (std::uint32_t bit : set_bits(v)) {
      if (const std::string* meaning = code_meaning(tables, v.record.descriptor, bit)) {
        if (!joined.empty()) joined += "; ";
        joined += *meaning;
      }
    }
    if (joined.empty()) return Py_NewRef(Py_None);
    return to_py(joined);
  });
}

PyObject* get_data(PyObject* obj, void*) {
  return guard([&] {
    const DecodedValue& r = self_of(obj).record;
    if (r.raw_text) return to_py(*r.raw_text);
    if (r.raw_meaning) return to_py(*r.raw_meaning);
    return to_py(r.raw_value);
  });
}

template <auto Field>
PyObject* record_field(PyObject* obj, void*) {
  return guard([&] { return to_py(self_of(obj).record.*Field); });
}

PyObject* repr(PyObject* obj) {
  return guard([&]() -> PyObject* {
    const PackageValue& v = self_of(obj);
    PyRef name = steal(to_py(v.record.name));
    PyRef value = steal(get_value(obj, nullptr));
    PyRef unit = steal(get_unit(obj, nullptr));
    if (!name || !value || !unit) return nullptr;
    return PyUnicode_FromFormat("Value(%06u, %R, %R, %R)", v.record.descriptor, name.get(),
                                value.get(), unit.get());
  });
}

PyGetSetDef getters[] = {
    {"descriptor", record_field<&DecodedValue::descriptor>, nullptr, nullptr, nullptr},
    {"name", record_field<&DecodedValue::name>, nullptr, nullptr, nullptr},
    {"unit", get_unit, nullptr, nullptr, nullptr},
    {"value", get_value, nullptr, nullptr, nullptr},
    {"code", get_code, nullptr, nullptr, nullptr},
    {"meaning", get_meaning, nullptr, nullptr, nullptr},
    {"flags", get_flags, nullptr, nullptr, nullptr},
    {"raw", record_field<&DecodedValue::raw>, nullptr, nullptr, nullptr},
    {"raw_value", record_field<&DecodedValue::raw_value>, nullptr, nullptr, nullptr},
    {"raw_text", record_field<&DecodedValue::raw_text>, nullptr, nullptr, nullptr},
    {"raw_meaning", record_field<&DecodedValue::raw_meaning>, nullptr, nullptr, nullptr},
    {"data", get_data, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject ValueType = {PyVarObject_HEAD_INIT(nullptr, 0)};

bool init_value_type() {
  PyTypeObject& t = ValueType;
  init_holder_type<PackageValue>(t, "mervane._native.Value");
  t.tp_repr = repr;
  t.tp_getset = getters;
  return PyType_Ready(&t) == 0;
}

PyObject* wrap_subsets(DecodedSubsets decoded, PyObject* tables) {
  const TableSet& set = tables_of(tables);
  std::vector<DecodedValue>& values = decoded.values;
  const std::size_t count = decoded.subset_starts.size();
  PyRef subsets = steal(PyList_New(static_cast<Py_ssize_t>(count)));
  if (!subsets) return nullptr;
  // Consecutive values mostly share an element: remember the last lookup.
  const ElementDefinition* last = nullptr;
  for (std::size_t s = 0; s < count; ++s) {
    const std::size_t begin = decoded.subset_starts[s];
    const std::size_t end = s + 1 < count ? decoded.subset_starts[s + 1] : values.size();
    PyRef list = steal(PyList_New(static_cast<Py_ssize_t>(end - begin)));
    if (!list) return nullptr;
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint32_t code = values[i].descriptor;
      const ElementDefinition* d = nullptr;
      if (descriptor_f(code) == 0 && code != kAssociatedFieldCode) {
        d = last != nullptr && last->code == code ? last : set.element(code);
        last = d;
      }
      PyObject* obj = wrap_record(ValueType, PackageValue(std::move(values[i]), d, tables));
      if (obj == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i - begin), obj);
    }
    PyList_SET_ITEM(subsets.get(), static_cast<Py_ssize_t>(s), list.release());
  }
  return subsets.release();
}

}  // namespace mervane::py::package

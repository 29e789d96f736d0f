#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "descriptor/descriptor.hpp"
#include "lib/common/decode_owner.hpp"
#include "lib/common/holder.hpp"
#include "lib/common/py_ref.hpp"
#include "lib/package/package.hpp"
#include "tables/element_names.hpp"

namespace mervane::py::package {
namespace {

const PackageValue& self_of(PyObject* obj) {
  return record_of<PackageValue>(obj);
}

const DecodeOwner& owner_of_value(PyObject* obj) {
  return owner_of(self_of(obj).owner);
}

constexpr std::string_view kTextUnit = "CCITT IA5";

// The value's Table B entry. Associated fields, markers, the characters of 205YYY and local
// elements that no table defines have none.
const ElementDefinition* definition_of(const PackageValue& v) {
  const std::uint32_t code = v.value.descriptor;
  if (descriptor_f(code) != 0 || code == kAssociatedFieldCode) return nullptr;
  return tables_of(owner_of(v.owner).tables_object.get()).element(code);
}

bool is(const ElementDefinition* d, ValueKind kind) {
  return d != nullptr && d->kind == kind;
}

bool coded(const ElementDefinition* d) {
  return is(d, ValueKind::Code) || is(d, ValueKind::Flag);
}

// A value read with scale s <= 0 is k * 10^-s for a whole k. The double is k divided by the
// reciprocal of 10^-s, which can leave it a few units short (238 * 10^8 reads as
// 23799999999.999996), so k is rounded back out of it and multiplied in Python's integers.
PyObject* whole_number(double value, std::int16_t scale) {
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
    const DecodedValue& r = v.value;
    const ElementDefinition* d = definition_of(v);
    if (d == nullptr) {
      // An associated field is a plain integer, and so is a local element no table defines
      // unless it is missing; the characters of 205YYY are text; a marker carries nothing.
      if (r.name == &kCharacterInsertionName) return to_py(r.raw_text(owner_of_value(obj).texts));
      if (r.name == &kOperatorName || !r.has_number) return Py_NewRef(Py_None);
      return to_py(r.raw);
    }
    if (d->kind == ValueKind::Text) {
      return to_py(r.raw_text(owner_of_value(obj).texts));
    }
    if (!r.has_number) return Py_NewRef(Py_None);
    if (coded(d)) return to_py(r.raw);
    if (r.scale <= 0 && std::isfinite(r.number)) return whole_number(r.number, r.scale);
    return to_py(r.number);
  });
}

PyObject* get_unit(PyObject* obj, void*) {
  return guard([&]() -> PyObject* {
    const PackageValue& v = self_of(obj);
    if (const ElementDefinition* d = definition_of(v)) return to_py(d->unit);
    return to_py(v.value.name == &kCharacterInsertionName ? kTextUnit : std::string_view());
  });
}

// The element's key, which names its column: its abbreviation, or the key of its name where the
// tables give none; values that are no element go by their name ("associatedField" ...).
PyObject* get_key(PyObject* obj, void*) {
  return guard([&]() -> PyObject* {
    const PackageValue& v = self_of(obj);
    const ElementDefinition* d = definition_of(v);
    if (d == nullptr) return to_py(*v.value.name);
    return to_py(d->abbreviation.empty() ? key_from_name(d->name) : d->abbreviation);
  });
}

// What the element's unit makes of its values ("number", "code", "flag", "text"); None for
// values that are no element.
PyObject* get_kind(PyObject* obj, void*) {
  return guard([&]() -> PyObject* {
    const ElementDefinition* d = definition_of(self_of(obj));
    return d == nullptr ? Py_NewRef(Py_None) : to_py(std::string_view(kind_name(d->kind)));
  });
}

// The code figure of a code or flag table element, else None.
PyObject* get_code(PyObject* obj, void*) {
  return guard([&]() -> PyObject* {
    const PackageValue& v = self_of(obj);
    return coded(definition_of(v)) ? to_py(v.value.raw) : Py_NewRef(Py_None);
  });
}

// The bits set in a flag value that is not missing, numbered from 1 at the most significant.
std::vector<std::uint32_t> set_bits(const PackageValue& v) {
  std::vector<std::uint32_t> bits;
  const ElementDefinition* d = definition_of(v);
  if (!is(d, ValueKind::Flag) || !v.value.has_number) return bits;
  const std::uint32_t width = d->width;
  for (std::uint32_t bit = 1; bit <= width && bit <= 64; ++bit) {
    if ((v.value.raw >> (width - bit)) & 1u) bits.push_back(bit);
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
    if (!is(definition_of(v), ValueKind::Flag) || !v.value.has_number) {
      return v.value.meaning == nullptr ? Py_NewRef(Py_None) : to_py(*v.value.meaning);
    }
    const CodeTable* table =
        tables_of(owner_of_value(obj).tables_object.get()).code_table(v.value.descriptor);
    std::string joined;
    for (std::uint32_t bit : set_bits(v)) {
      if (table == nullptr) break;
      const auto entry = table->find(bit);
      if (entry == table->end()) continue;
      if (!joined.empty()) joined += "; ";
      joined += entry->second;
    }
    return joined.empty() ? Py_NewRef(Py_None) : to_py(joined);
  });
}

// The repetition index at each replication around the value, outermost first.
PyObject* get_levels(PyObject* obj, void*) {
  return guard([&]() -> PyObject* {
    const std::vector<std::uint32_t> path =
        owner_of_value(obj).level_nodes.path(self_of(obj).level);
    PyRef tuple = steal(PyTuple_New(static_cast<Py_ssize_t>(path.size())));
    if (!tuple) return nullptr;
    for (std::size_t i = 0; i < path.size(); ++i) {
      PyObject* item = to_py(path[path.size() - 1 - i]);
      if (item == nullptr) return nullptr;
      PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), item);
    }
    return tuple.release();
  });
}

PyObject* repr(PyObject* obj) {
  return guard([&]() -> PyObject* {
    const PackageValue& v = self_of(obj);
    PyRef name = steal(to_py(*v.value.name));
    PyRef value = steal(get_value(obj, nullptr));
    PyRef unit = steal(get_unit(obj, nullptr));
    if (!name || !value || !unit) return nullptr;
    return PyUnicode_FromFormat("Value(%06u, %R, %R, %R)", v.value.descriptor, name.get(),
                                value.get(), unit.get());
  });
}

// The package's own attributes, then those it shares with _mervane's DecodedValue.
PyGetSetDef getters[] = {
    {"key", get_key, nullptr, nullptr, nullptr},
    {"kind", get_kind, nullptr, nullptr, nullptr},
    {"unit", get_unit, nullptr, nullptr, nullptr},
    {"value", get_value, nullptr, nullptr, nullptr},
    {"code", get_code, nullptr, nullptr, nullptr},
    {"meaning", get_meaning, nullptr, nullptr, nullptr},
    {"flags", get_flags, nullptr, nullptr, nullptr},
    {"levels", get_levels, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject ValueType = {PyVarObject_HEAD_INIT(nullptr, 0)};

bool init_value_type() {
  PyTypeObject& t = ValueType;
  init_holder_type<PackageValue>(t, "mervane._native.Value");
  t.tp_repr = repr;
  static std::vector<PyGetSetDef> all;
  all.assign(std::begin(getters), std::end(getters) - 1);
  all.insert(all.end(), std::begin(decoded_value_getters), std::end(decoded_value_getters));
  t.tp_getset = all.data();
  return PyType_Ready(&t) == 0;
}

PyObject* wrap_subsets(DecodedSubsets decoded, PyObject* tables) {
  auto owner = std::make_unique<DecodeOwner>();
  owner->tables_object = borrow(tables);
  owner->texts = std::move(decoded.texts);
  owner->level_nodes = std::move(decoded.level_nodes);
  PyRef capsule = steal(wrap_owner(std::move(owner)));
  if (!capsule) return nullptr;
  // One tuple for all the values, rather than a container per subset.
  PyRef values = steal(PyTuple_New(static_cast<Py_ssize_t>(decoded.values.size())));
  PyRef starts = steal(PyList_New(static_cast<Py_ssize_t>(decoded.subsets)));
  if (!values || !starts) return nullptr;
  Py_ssize_t n = 0;
  for (std::size_t s = 0; s < decoded.subsets; ++s) {
    PyObject* start = PyLong_FromSsize_t(n);
    if (start == nullptr) return nullptr;
    PyList_SET_ITEM(starts.get(), static_cast<Py_ssize_t>(s), start);
    const std::size_t size = decoded.subset_size(s);
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t at = decoded.index_of(s, i);
      const std::uint32_t level = at < decoded.levels.size() ? decoded.levels[at] : 0;
      PyObject* obj =
          wrap_record<PackageValue>(ValueType, decoded.values[at], capsule.get(), level);
      if (obj == nullptr) return nullptr;
      PyTuple_SET_ITEM(values.get(), n++, obj);
    }
  }
  // Values refer to nothing the collector follows, so the tuple can never be part of a cycle:
  // untracked now, as the collector itself would untrack it after walking it once.
  PyObject_GC_UnTrack(values.get());
  return Py_BuildValue("(OON)", values.get(), starts.get(), to_py(decoded.unread_bits));
}

}  // namespace mervane::py::package

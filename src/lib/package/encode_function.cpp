#include <Python.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.hpp"
#include "lib/common/args.hpp"
#include "lib/common/convert.hpp"
#include "lib/common/decode_owner.hpp"
#include "lib/common/errors.hpp"
#include "lib/common/holder.hpp"
#include "lib/common/py_ref.hpp"
#include "lib/package/package.hpp"
#include "write/decoded_values.hpp"

namespace mervane::py::package {
namespace {

constexpr const char* kFunction = "encode";

// The section 1 fields `fields` must give, with the largest value each holds.
struct Field {
  const char* name;
  std::uint64_t max;
};
constexpr Field kSection1[] = {
    {"master_table_number", 255},
    {"originating_centre", 65535},
    {"originating_subcentre", 65535},
    {"update_sequence_number", 255},
    {"data_category", 255},
    {"international_data_subcategory", 255},
    {"local_data_subcategory", 255},
    {"master_tables_version_number", 255},
    {"local_tables_version_number", 255},
    {"typical_year", 65535},
    {"typical_month", 255},
    {"typical_day", 255},
    {"typical_hour", 255},
    {"typical_minute", 255},
    {"typical_second", 255},
};

bool field(PyObject* fields, const char* name, PyRef& out) {
  out = steal(PyMapping_GetItemString(fields, name));
  return static_cast<bool>(out);
}

bool header_arg(PyObject* fields, BufrMessage& header, bool& even_sections) {
  std::uint64_t v[std::size(kSection1)] = {};
  for (std::size_t i = 0; i < std::size(kSection1); ++i) {
    PyRef item;
    if (!field(fields, kSection1[i].name, item) ||
        !unsigned_arg(kFunction, kSection1[i].name, item.get(), kSection1[i].max, v[i])) {
      return false;
    }
  }
  header.master_table_number = static_cast<std::uint8_t>(v[0]);
  header.originating_centre = static_cast<std::uint16_t>(v[1]);
  header.originating_subcentre = static_cast<std::uint16_t>(v[2]);
  header.update_sequence_number = static_cast<std::uint8_t>(v[3]);
  header.data_category = static_cast<std::uint8_t>(v[4]);
  header.international_data_subcategory = static_cast<std::uint8_t>(v[5]);
  header.local_data_subcategory = static_cast<std::uint8_t>(v[6]);
  header.master_tables_version_number = static_cast<std::uint8_t>(v[7]);
  header.local_tables_version_number = static_cast<std::uint8_t>(v[8]);
  header.typical_year = static_cast<std::uint16_t>(v[9]);
  header.typical_month = static_cast<std::uint8_t>(v[10]);
  header.typical_day = static_cast<std::uint8_t>(v[11]);
  header.typical_hour = static_cast<std::uint8_t>(v[12]);
  header.typical_minute = static_cast<std::uint8_t>(v[13]);
  header.typical_second = static_cast<std::uint8_t>(v[14]);
  PyRef item;
  if (!field(fields, "observed_data", item)) return false;
  const int observed = PyObject_IsTrue(item.get());
  if (!field(fields, "compressed_data", item)) return false;
  const int compressed = PyObject_IsTrue(item.get());
  if (!field(fields, "even_sections", item)) return false;
  const int even = PyObject_IsTrue(item.get());
  if (observed < 0 || compressed < 0 || even < 0) return false;
  even_sections = even != 0;
  header.observed_data = observed != 0;
  header.compressed_data = compressed != 0;
  if (!field(fields, "unexpanded_descriptors", item)) return false;
  return codes_arg(kFunction, item.get(), header.unexpanded_descriptors);
}

// None, a number, a str (its UTF-8 bytes), bytes, or a Value of a decode.
bool value_arg(PyObject* obj, WriteValue& w) {
  if (obj == Py_None) return true;
  if (PyObject_TypeCheck(obj, &ValueType)) {
    const auto& owner = owner_of(record_of<PackageValue>(obj).owner);
    w = write_value_of(value_record_of(obj), value_texts_of(obj),
                       tables_of(owner.tables_object.get()));
    return true;
  }
  if (PyUnicode_Check(obj)) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(obj, &size);
    if (text == nullptr) return false;
    w.is_text = true;
    w.text = std::string_view(text, static_cast<std::size_t>(size));
    return true;
  }
  if (PyBytes_Check(obj)) {
    w.is_text = true;
    w.text =
        std::string_view(PyBytes_AS_STRING(obj), static_cast<std::size_t>(PyBytes_GET_SIZE(obj)));
    return true;
  }
  if (PyLong_Check(obj) || PyFloat_Check(obj) || PyNumber_Check(obj)) {
    const double number = PyFloat_AsDouble(obj);
    if (number == -1.0 && PyErr_Occurred()) return false;
    w.number = number;
    return true;
  }
  PyErr_Format(PyExc_TypeError, "%s() values must be None, numbers, str or bytes, not %.200s",
               kFunction, Py_TYPE(obj)->tp_name);
  return false;
}

// Subsets as sequences of values, `codes` one sequence per subset or None; `held` keeps the
// objects the values' texts point into.
bool values_from_sequences(PyObject* subsets_obj, PyObject* codes_obj,
                           std::vector<std::vector<WriteValue>>& values, std::vector<PyRef>& held) {
  PyRef subsets = steal(PySequence_Fast(subsets_obj, "encode() subsets must be a sequence"));
  if (!subsets) return false;
  PyRef codes;
  if (codes_obj != Py_None) {
    codes = steal(PySequence_Fast(codes_obj, "encode() codes must be a sequence"));
    if (!codes) return false;
    if (PySequence_Fast_GET_SIZE(codes.get()) != PySequence_Fast_GET_SIZE(subsets.get())) {
      PyErr_SetString(PyExc_ValueError, "encode() codes must give one list per subset");
      return false;
    }
  }
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(subsets.get());
  held.reserve(static_cast<std::size_t>(n));
  values.resize(static_cast<std::size_t>(n));
  for (Py_ssize_t k = 0; k < n; ++k) {
    PyRef subset = steal(PySequence_Fast(PySequence_Fast_GET_ITEM(subsets.get(), k),
                                         "encode() each subset must be a sequence"));
    if (!subset) return false;
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(subset.get());
    std::vector<std::uint32_t> given;
    if (codes) {
      if (!codes_arg(kFunction, PySequence_Fast_GET_ITEM(codes.get(), k), given)) return false;
      if (given.size() != static_cast<std::size_t>(size)) {
        PyErr_Format(PyExc_ValueError, "encode() subset %zd has %zd values and %zu codes", k + 1,
                     size, given.size());
        return false;
      }
    }
    std::vector<WriteValue>& out = values[static_cast<std::size_t>(k)];
    out.resize(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
      WriteValue& w = out[static_cast<std::size_t>(i)];
      if (!value_arg(PySequence_Fast_GET_ITEM(subset.get(), i), w)) return false;
      if (codes) w.descriptor = given[static_cast<std::size_t>(i)];
    }
    held.push_back(std::move(subset));
  }
  return true;
}

// Subsets as the rows of a 2-D float64 buffer (NaN missing), `codes` one sequence for every
// row's columns or None: read in place (`view` holds the buffer), no value per number.
bool rows_from_array(PyObject* codes_obj, const Py_buffer& view, std::vector<std::uint32_t>& codes,
                     NumberRows& rows) {
  const std::string_view format = view.format == nullptr ? "B" : view.format;
  if (view.ndim != 2 || view.itemsize != 8 || (format != "d" && format != "=d" && format != "<d")) {
    PyErr_SetString(PyExc_TypeError,
                    "encode() an array of subsets must be 2-D float64, one row per subset");
    return false;
  }
  rows.rows = static_cast<std::size_t>(view.shape[0]);
  rows.columns = static_cast<std::size_t>(view.shape[1]);
  if (codes_obj != Py_None) {
    if (!codes_arg(kFunction, codes_obj, codes)) return false;
    if (codes.size() != rows.columns) {
      PyErr_Format(PyExc_ValueError, "encode() the array has %zu columns and %zu codes",
                   rows.columns, codes.size());
      return false;
    }
  }
  // Any layout numpy gives (a DataFrame's is by columns), with steps whole numbers of values.
  if (view.strides[0] % 8 != 0 || view.strides[1] % 8 != 0) {
    PyErr_SetString(PyExc_TypeError, "encode() an array of subsets must be aligned to its values");
    return false;
  }
  rows.numbers = static_cast<const double*>(view.buf);
  rows.row_step = view.strides[0] / 8;
  rows.column_step = view.strides[1] / 8;
  rows.codes = codes;
  return true;
}

// encode(tables, fields, section2, subsets, codes) -> bytes. `subsets` is a sequence of value
// sequences, `codes`, if not None, a sequence (one per subset) of the descriptor each value is
// for; or a 2-D float64 array, `codes` then one sequence for its columns. The values' objects
// are held for the call, which runs without the GIL.
PyObject* encode(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* tables_obj = nullptr;
    PyObject* fields = nullptr;
    PyObject* section2_obj = nullptr;
    PyObject* subsets_obj = nullptr;
    PyObject* codes_obj = nullptr;
    if (!PyArg_ParseTuple(args, "O!OOOO:encode", &TablesType, &tables_obj, &fields, &section2_obj,
                          &subsets_obj, &codes_obj)) {
      return nullptr;
    }
    BufrMessage header;
    bool even_sections = true;
    if (!header_arg(fields, header, even_sections)) return nullptr;
    BufferArg section2;
    if (!section2.take(kFunction, "section2", section2_obj)) return nullptr;
    PyRef tail_obj;
    BufferArg section1_tail;
    if (!field(fields, "section1_tail", tail_obj) ||
        !section1_tail.take(kFunction, "section1_tail", tail_obj.get())) {
      return nullptr;
    }
    const MessageParts parts{section1_tail.bytes(), section2.bytes(), even_sections};
    const TableSet& tables = tables_of(tables_obj);
    std::optional<Result<std::vector<std::uint8_t>>> written;
    if (PyObject_CheckBuffer(subsets_obj) && !PyBytes_Check(subsets_obj)) {
      Py_buffer view{};
      if (PyObject_GetBuffer(subsets_obj, &view, PyBUF_STRIDES | PyBUF_FORMAT) != 0) {
        return nullptr;
      }
      const struct Release {
        Py_buffer* v;
        ~Release() { PyBuffer_Release(v); }
      } release{&view};
      std::vector<std::uint32_t> codes;
      NumberRows rows;
      if (!rows_from_array(codes_obj, view, codes, rows)) return nullptr;
      without_gil([&] { written.emplace(api::encode(header, parts, rows, tables)); });
    } else {
      std::vector<std::vector<WriteValue>> values;
      std::vector<PyRef> held;
      if (!values_from_sequences(subsets_obj, codes_obj, values, held)) return nullptr;
      std::vector<WriteSubset> views(values.begin(), values.end());
      without_gil([&] { written.emplace(api::encode(header, parts, views, tables)); });
    }
    if (!*written) return package_err(std::move(*written).error());
    const std::vector<std::uint8_t>& bytes = written->value();
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<Py_ssize_t>(bytes.size()));
  });
}

// reencode(data, tables, max_values, header, section1_tail, section2, even_sections, chosen)
// -> bytes: the message written again from its values, which stay in the core; `chosen` is None
// (every subset) or the indexes of the subsets to write, in order.
PyObject* reencode(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* data_obj = nullptr;
    PyObject* tables_obj = nullptr;
    unsigned long long max_values = 0;
    PyObject* header_obj = nullptr;
    PyObject* tail_obj = nullptr;
    PyObject* section2_obj = nullptr;
    int even = 1;
    PyObject* chosen_obj = nullptr;
    if (!PyArg_ParseTuple(args, "OO!KO!OOpO:reencode", &data_obj, &TablesType, &tables_obj,
                          &max_values, &HeaderType, &header_obj, &tail_obj, &section2_obj, &even,
                          &chosen_obj)) {
      return nullptr;
    }
    BufferArg data;
    BufferArg tail;
    BufferArg section2;
    if (!data.take("reencode", "data", data_obj) ||
        !tail.take("reencode", "section1_tail", tail_obj) ||
        !section2.take("reencode", "section2", section2_obj)) {
      return nullptr;
    }
    std::vector<std::size_t> chosen;
    if (chosen_obj != Py_None) {
      std::vector<std::uint32_t> indexes;
      if (!codes_arg("reencode", chosen_obj, indexes)) return nullptr;
      chosen.assign(indexes.begin(), indexes.end());
      // No subset at all is a message of none, not every subset.
      if (chosen.empty()) return package_err(BufrError::bad_value("no subset chosen"));
    }
    const MessageParts parts{tail.bytes(), section2.bytes(), even != 0};
    const TableSet& tables = tables_of(tables_obj);
    const BufrMessage& header = header_of(header_obj);
    std::optional<Result<std::vector<std::uint8_t>>> written;
    without_gil([&] {
      written.emplace(api::reencode(header, data.bytes(), tables, parts, chosen,
                                    DecodeLimits{max_values, true}));
    });
    if (!*written) return package_err(std::move(*written).error());
    const std::vector<std::uint8_t>& bytes = written->value();
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<Py_ssize_t>(bytes.size()));
  });
}

}  // namespace

PyMethodDef encode_functions[] = {
    {"reencode", reencode, METH_VARARGS,
     "reencode(data, tables, max_values, header, section1_tail, section2, even_sections, chosen, "
     "/)\n--\n\n"},
    {"encode", encode, METH_VARARGS, "encode(tables, fields, section2, subsets, codes, /)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace mervane::py::package

/*
 * Exposes column picking to Python: pick_columns decodes one already parsed message and keeps only
 * the wanted columns, and pick_batch does the same over a list of messages in one call. Both turn
 * the columns argument into WantedColumn records with take_wanted and take their buffers, table
 * sets and headers while holding the GIL. They then run the core decode with the GIL released and
 * wrap the results. Number columns become Buffer objects and text columns become lists of str or
 * None, where PickedColumns::kNoText marks a subset without text.
 */
#include <deque>
#include <optional>
#include <vector>

#include "api/api.hpp"
#include "lib/common/args.hpp"
#include "lib/common/convert.hpp"
#include "lib/common/errors.hpp"
#include "lib/common/py_ref.hpp"
#include "lib/package/package.hpp"

namespace mervane::py::package {
namespace {

// The wanted columns from a sequence of (codes, occurrence, text).
bool take_wanted(PyObject* obj, std::vector<WantedColumn>& wanted) {
  PyRef seq = steal(PySequence_Fast(obj, "pick_columns: columns must be a sequence"));
  if (!seq) return false;
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(seq.get());
  // Sized up front so each WantedColumn is filled in place by its index.
  wanted.resize(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* codes = nullptr;
    unsigned long occurrence = 0;
    int text = 0;
    // Each item must be a tuple of exactly three: a sequence of codes, an occurrence as an
    // unsigned long, and a flag read by its truth value ("p" accepts any object).
    if (!PyArg_ParseTuple(PySequence_Fast_GET_ITEM(seq.get(), i), "Okp:pick_columns", &codes,
                          &occurrence, &text)) {
      return false;
    }
    // The occurrence is stored as a uint32 counted from 1, so 0 and anything above 0xFFFFFFFF,
    // such as 2**32, raise ValueError.
    if (occurrence == 0 || occurrence > 0xFFFFFFFFUL) {
      PyErr_SetString(PyExc_ValueError, "pick_columns: an occurrence counts from 1");
      return false;
    }
    PyRef code_seq = steal(PySequence_Fast(codes, "pick_columns: codes must be a sequence"));
    if (!code_seq) return false;
    WantedColumn& w = wanted[static_cast<std::size_t>(i)];
    for (Py_ssize_t j = 0; j < PySequence_Fast_GET_SIZE(code_seq.get()); ++j) {
      const unsigned long code = PyLong_AsUnsignedLong(PySequence_Fast_GET_ITEM(code_seq.get(), j));
      if (code == static_cast<unsigned long>(-1) && PyErr_Occurred()) return false;
      w.codes.push_back(static_cast<std::uint32_t>(code));
    }
    w.occurrence = static_cast<std::uint32_t>(occurrence);
    w.text = text != 0;
  }
  return true;
}

// One list per text column: each subset's text, or None.
PyObject* text_lists(const api::PickedMessage& picked) {
  const std::size_t n = picked.columns.subsets;
  // texts holds one entry per column per subset, column after column: with 3 subsets and 6 entries
  // there are 2 columns, and column 1's subset 2 sits at 1*3+2 = 5. With no subsets there are no
  // columns and an empty list comes back.
  const std::size_t columns = n == 0 ? 0 : picked.columns.texts.size() / n;
  PyRef lists = steal(PyList_New(0));
  if (!lists) return nullptr;
  for (std::size_t c = 0; c < columns; ++c) {
    PyRef list = steal(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!list) return nullptr;
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint32_t at = picked.columns.texts[c * n + k];
      // A real entry is an index into the decode's texts, whose ref the text store turns into the
      // string.
      PyObject* item = at == PickedColumns::kNoText
                           ? Py_NewRef(Py_None)
                           : to_py(picked.arrays.text_store.get(picked.arrays.texts[at].ref));
      // On a failed conversion the partly built lists are dropped by their PyRefs and the pending
      // error propagates.
      if (item == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), item);
    }
    if (PyList_Append(lists.get(), list.get()) != 0) return nullptr;
  }
  return lists.release();
}

// pick_columns(data, tables, max_values, header, columns) -> {"subsets", "unread_bits",
// "numbers": Buffer of the number columns one after another, "texts": [[text or None, ...] per
// text column]}; the decode and the pick run without the GIL.
PyObject* pick_columns(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    PyObject* data_obj = nullptr;
    PyObject* tables_obj = nullptr;
    unsigned long long max_values = 0;
    PyObject* header = nullptr;
    PyObject* columns_obj = nullptr;
    if (!PyArg_ParseTuple(args, "OO!KO!O:pick_columns", &data_obj, &TablesType, &tables_obj,
                          &max_values, &HeaderType, &header, &columns_obj)) {
      return nullptr;
    }
    BufferArg data;
    if (!data.take("pick_columns", "data", data_obj)) return nullptr;
    std::vector<WantedColumn> wanted;
    if (!take_wanted(columns_obj, wanted)) return nullptr;
    PyRef tables_ref = borrow(tables_obj);
    const TableSet& tables = tables_of(tables_obj);
    const BufrMessage& parsed = header_of(header);
    std::optional<Result<api::PickedMessage>> picked;
    // Only core objects are touched here; the Python objects behind them stay alive through `args`
    // for the whole call.
    without_gil([&] {
      const DecodeLimits limits{max_values, true};
      picked.emplace(api::decode_parsed_picked(parsed, data.bytes(), tables, limits, wanted));
    });
    if (!*picked) return package_err(std::move(*picked).error());
    api::PickedMessage& made = picked->value();
    // Built before Py_BuildValue because "N" takes ownership of each argument; a failure here
    // returns before any Buffer is made.
    PyObject* texts = text_lists(made);
    if (texts == nullptr) return nullptr;
    // The subset count is widened to uint64 for to_py, and the number columns are moved into the
    // Buffer.
    return Py_BuildValue("{sNsNsNsN}", "subsets", to_py(std::uint64_t{made.columns.subsets}),
                         "unread_bits", to_py(made.arrays.unread_bits), "numbers",
                         wrap_numbers(std::move(made.columns.numbers)), "texts", texts);
  });
}

// A list of every subset's text in one text column of a batch, or None where it has none.
PyObject* batch_texts(const BatchPick& batch, const PodArray<std::uint32_t>& places) {
  // One entry per subset over the whole batch, each an index into batch.texts or kNoText.
  PyRef list = steal(PyList_New(static_cast<Py_ssize_t>(places.size())));
  if (!list) return nullptr;
  for (std::size_t k = 0; k < places.size(); ++k) {
    const std::uint32_t at = places[k];
    // Unlike the single-message path, batch.texts holds the text refs directly, without a .ref
    // member.
    PyObject* item = at == PickedColumns::kNoText ? Py_NewRef(Py_None)
                                                  : to_py(batch.text_store.get(batch.texts[at]));
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), item);
  }
  return list.release();
}

// Turns a BatchPick into the dict pick_batch returns, moving every array into wrap_numbers or
// wrap_buffer; both lists are released into Py_BuildValue, whose "N" takes their references.
PyObject* wrap_batch_pick(BatchPick batch) {
  PyRef numbers = steal(PyList_New(static_cast<Py_ssize_t>(batch.numbers.size())));
  PyRef texts = steal(PyList_New(static_cast<Py_ssize_t>(batch.text_places.size())));
  // Checked together; whichever list was made is dropped by its PyRef.
  if (!numbers || !texts) return nullptr;
  for (std::size_t c = 0; c < batch.numbers.size(); ++c) {
    PyObject* column = wrap_numbers(std::move(batch.numbers[c]));
    if (column == nullptr) return nullptr;
    PyList_SET_ITEM(numbers.get(), static_cast<Py_ssize_t>(c), column);
  }
  for (std::size_t c = 0; c < batch.text_places.size(); ++c) {
    PyObject* column = batch_texts(batch, batch.text_places[c]);
    if (column == nullptr) return nullptr;
    PyList_SET_ITEM(texts.get(), static_cast<Py_ssize_t>(c), column);
  }
  return Py_BuildValue(
      "{sNsNsNsNsNsNsNsNsNsNsNsNsN}", "numbers", numbers.release(), "texts", texts.release(),
      "subsets", wrap_buffer(std::move(batch.subsets)), "unread_bits",
      wrap_buffer(std::move(batch.unread_bits)), "failed", wrap_buffer(std::move(batch.failed)),
      "centre", wrap_buffer(std::move(batch.centre)), "category",
      wrap_buffer(std::move(batch.category)), "year", wrap_buffer(std::move(batch.year)), "month",
      wrap_buffer(std::move(batch.month)), "day", wrap_buffer(std::move(batch.day)), "hour",
      wrap_buffer(std::move(batch.hour)), "minute", wrap_buffer(std::move(batch.minute)), "second",
      wrap_buffer(std::move(batch.second)));
}

// pick_batch(max_values, columns, messages) -> {"numbers": [Buffer per number column], "texts":
// [[text or None per subset] per text column], and a Buffer per message field: "subsets",
// "unread_bits", "failed", "centre", "category", "year" ... "second"}: the columns of every
// message, each (data, tables, header), decoded without the GIL.
PyObject* pick_batch(PyObject*, PyObject* args) {
  return guard([&]() -> PyObject* {
    unsigned long long max_values = 0;
    PyObject* columns_obj = nullptr;
    PyObject* given = nullptr;
    if (!PyArg_ParseTuple(args, "KOO!:pick_batch", &max_values, &columns_obj, &PyList_Type,
                          &given)) {
      return nullptr;
    }
    std::vector<WantedColumn> wanted;
    if (!take_wanted(columns_obj, wanted)) return nullptr;
    // A copy of the list holds every item for the call, whatever the caller does to its own.
    PyRef items = steal(PyList_GetSlice(given, 0, PyList_GET_SIZE(given)));
    if (!items) return nullptr;
    const Py_ssize_t count = PyList_GET_SIZE(items.get());
    // A deque: each buffer stays in place.
    std::deque<BufferArg> buffers;
    std::vector<api::PickItem> batch;
    batch.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
      PyObject* data_obj = nullptr;
      PyObject* tables_obj = nullptr;
      PyObject* header = nullptr;
      if (!PyArg_ParseTuple(PyList_GET_ITEM(items.get(), i), "OO!O!:pick_batch", &data_obj,
                            &TablesType, &tables_obj, &HeaderType, &header)) {
        return nullptr;
      }
      BufferArg& data = buffers.emplace_back();
      if (!data.take("pick_batch", "data", data_obj)) return nullptr;
      // Each PickItem points at the header's message, the table set and a view into its BufferArg;
      // the copied list keeps the tuples alive and the deque keeps each BufferArg in place until
      // the batch is done.
      batch.push_back({&header_of(header), data.bytes(), &tables_of(tables_obj)});
    }
    std::optional<BatchPick> picked;
    without_gil([&] {
      // The core returns a BatchPick, not a Result, so after this point only the wrapping can
      // raise.
      picked.emplace(api::pick_batch(batch, DecodeLimits{max_values, true}, wanted));
    });
    return wrap_batch_pick(std::move(*picked));
  });
}

}  // namespace

// Added to mervane._native by make_module along with the other function tables.
PyMethodDef pick_functions[] = {
    {"pick_columns", pick_columns, METH_VARARGS,
     "pick_columns(data, tables, max_values, header, columns, /)\n--\n\n"},
    {"pick_batch", pick_batch, METH_VARARGS,
     "pick_batch(max_values, columns, messages, /)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace mervane::py::package

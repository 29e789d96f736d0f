/*
 * Implements expand_descriptors. It takes a table directory and a sequence of descriptor codes,
 * expands the codes with the core, and returns the result as a list of ints, raising ValueError
 * when expansion fails.
 */
#include <string>
#include <vector>

#include "api/api.hpp"
#include "lib/common/args.hpp"
#include "lib/common/convert.hpp"
#include "lib/common/errors.hpp"
#include "lib/mervane/functions.hpp"

namespace mervane::py {

PyObject* expand_descriptors(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"table_dir", "descriptors", nullptr};
    PyObject* dir_obj = nullptr;
    PyObject* descriptors = nullptr;
    if (!parse_args("expand_descriptors", args, kwargs, names, dir_obj, descriptors)) {
      return nullptr;
    }
    std::string dir;
    std::vector<std::uint32_t> codes;
    // Because of short-circuiting, a bad table_dir is reported before descriptors is looked at.
    if (!path_arg("expand_descriptors", "table_dir", dir_obj, dir) ||
        !codes_arg("expand_descriptors", descriptors, codes)) {
      return nullptr;
    }
    auto expanded = api::expand_with_table_dir(dir, codes);
    if (!expanded) return to_py_err(std::move(expanded).error());
    return to_py(expanded.value());
  });
}

}  // namespace mervane::py

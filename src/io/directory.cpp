#include "io/directory.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "io/stamps.hpp"
#include "text/utf8.hpp"

namespace mervane {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

Result<std::vector<std::filesystem::path>> matching_files(const std::filesystem::path& dir,
                                                          std::string_view prefix,
                                                          std::string_view suffix) {
  StampRecorder::note(dir);
  std::unique_ptr<DIR, DirCloser> handle(::opendir(dir.c_str()));
  if (!handle) return BufrError::io(errno);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(handle.get());
    if (entry == nullptr) {
      if (errno != 0) return BufrError::io(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Names that are UTF-8 already are compared as they are, the rest as lossy text.
    const bool valid = utf8_valid_up_to(name) == name.size();
    std::string lossy;
    const std::string_view shown = valid ? name : (lossy = utf8_lossy(name), lossy);
    if (shown.size() >= prefix.size() && shown.size() >= suffix.size() &&
        shown.substr(0, prefix.size()) == prefix &&
        shown.substr(shown.size() - suffix.size()) == suffix) {
      names.emplace_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  std::vector<std::filesystem::path> paths;
  paths.reserve(names.size());
  for (const std::string& name : names)
    paths.push_back(dir / name);
  return paths;
}

}  // namespace mervane

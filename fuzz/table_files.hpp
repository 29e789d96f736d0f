#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common.hpp"

// The table parsers read files, so each input is written into one scratch directory per
// process (in /dev/shm where there is one, to keep the writes in memory).
namespace mervane::fuzz {

inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    pattern += "/mervane-fuzz-XXXXXX";
    require(mkdtemp(pattern.data()) != nullptr, "a scratch directory");
    return pattern;
  }();
  return dir;
}

// Writes `content` to `path` whole, replacing what it held.
inline void write_file(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  require(fd >= 0, "a scratch file opens");
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    require(n > 0, "a scratch file is written");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace mervane::fuzz

#include "io/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "io/stamps.hpp"
#include "text/utf8.hpp"

namespace mervane {
namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Table files alone are held to a kind and a size; other files are read as they come.
struct Bound {
  bool regular_only;
  std::size_t limit;
};

constexpr Bound kAnyFile{false, SIZE_MAX};
constexpr Bound kTableFile{true, kTableFileLimit};

BufrError too_large(const std::filesystem::path& path) {
  return BufrError::io_fixed(utf8_lossy(path.native()) + " holds more than " +
                             std::to_string(kTableFileLimit >> 20) +
                             " MiB, more than any table file");
}

Result<std::size_t> read_bounded(const std::filesystem::path& path,
                                 std::vector<std::uint8_t>& buffer, Bound bound) {
  StampRecorder::note(path);
  // Not blocking: opening a FIFO for reading would wait for a writer.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | (bound.regular_only ? O_NONBLOCK : 0))};
  if (file.fd < 0) return BufrError::io(errno);
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return BufrError::io(errno);
  if (S_ISDIR(st.st_mode)) return BufrError::io(EISDIR);
  if (bound.regular_only) {
    if (!S_ISREG(st.st_mode)) {
      return BufrError::io_fixed(utf8_lossy(path.native()) + " is not a regular file");
    }
    if (static_cast<std::uint64_t>(st.st_size) > bound.limit) return too_large(path);
  }
  // st_size is only a hint: files in /proc and pipes report 0 or less than they hold.
  const std::size_t hint = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096;
  if (buffer.size() < hint) buffer.resize(hint);
  std::size_t used = 0;
  for (;;) {
    // A file growing while read stops at the bound all the same.
    if (used > bound.limit) return too_large(path);
    if (used == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t got = ::read(file.fd, buffer.data() + used, buffer.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return BufrError::io(errno);
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  return used;
}

Result<std::string> text_of(Result<std::vector<std::uint8_t>> read) {
  MERVANE_ASSIGN(const auto bytes, std::move(read));
  MERVANE_ASSIGN(const std::string_view text,
                 utf8_text({reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
  return std::string(text);
}

}  // namespace

Result<std::vector<std::uint8_t>> read_table_file(const std::filesystem::path& path) {
  std::vector<std::uint8_t> data;
  MERVANE_ASSIGN(const std::size_t used, read_bounded(path, data, kTableFile));
  data.resize(used);
  return data;
}

Result<std::size_t> read_table_file_into(const std::filesystem::path& path,
                                         std::vector<std::uint8_t>& buffer) {
  return read_bounded(path, buffer, kTableFile);
}

Result<std::string> read_table_text_file(const std::filesystem::path& path) {
  return text_of(read_table_file(path));
}

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::vector<std::uint8_t> data;
  MERVANE_ASSIGN(const std::size_t used, read_file_into(path, data));
  data.resize(used);
  return data;
}

Result<std::size_t> read_file_into(const std::filesystem::path& path,
                                   std::vector<std::uint8_t>& buffer) {
  return read_bounded(path, buffer, kAnyFile);
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  return text_of(read_file(path));
}

std::optional<SmallFile> read_small_file(const std::filesystem::path& path, std::size_t limit,
                                         std::vector<std::uint8_t>& buffer) {
  // A FIFO is left to the caller, which reads it as a stream: not even opened here, since a
  // writer waiting for its reader would take this one for it.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return std::nullopt;
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit) return std::nullopt;
  // One byte more than the size, so that a file growing meanwhile is noticed.
  if (buffer.size() < size + 1) buffer.resize(size + 1);
  std::size_t used = 0;
  for (;;) {
    const ssize_t got = ::read(file.fd, buffer.data() + used, size + 1 - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
    if (used > size) return std::nullopt;
    // All of it, in a read that stopped short of the byte more: no second read to see the end
    // (growth from here on is what has_grown tells).
    if (used == size) break;
  }
  if (used != size) return std::nullopt;
  return SmallFile{used, static_cast<std::uint64_t>(st.st_dev),
                   static_cast<std::uint64_t>(st.st_ino)};
}

bool has_grown(const std::filesystem::path& path, const SmallFile& was) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == was.device &&
         static_cast<std::uint64_t>(st.st_ino) == was.inode &&
         static_cast<std::uint64_t>(st.st_size) > was.size;
}

bool file_starts_with(const std::filesystem::path& path, std::string_view prefix) {
  StampRecorder::note(path);
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return false;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string head(prefix.size(), '\0');
  std::size_t used = 0;
  while (used < head.size()) {
    const ssize_t got = ::read(file.fd, head.data() + used, head.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    used += static_cast<std::size_t>(got);
  }
  return head == prefix;
}

PathKind path_kind(const std::filesystem::path& path) {
  StampRecorder::note(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return PathKind::Missing;
  if (S_ISDIR(st.st_mode)) return PathKind::Directory;
  if (S_ISREG(st.st_mode)) return PathKind::RegularFile;
  return PathKind::Other;
}

Result<std::filesystem::path> path_from_text(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return BufrError::io_fixed("file name contained an unexpected NUL byte");
  }
  return std::filesystem::path(text);
}

}  // namespace mervane

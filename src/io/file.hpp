#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"

namespace mervane {

// Reads a whole file; an OS failure is an Io error carrying its error number.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// The same into a buffer reused across files (it only grows); returns the byte count.
Result<std::size_t> read_file_into(const std::filesystem::path& path,
                                   std::vector<std::uint8_t>& buffer);

// A regular file of at most `limit` bytes, read whole into `buffer` (which only grows): its
// size and identity, so that a caller can tell later whether the same file has grown. Nullopt
// for anything else: a path that does not open, a FIFO or device, a larger file, one that
// changed size or failed while read; the caller then reads it the general way, which reports
// what went wrong.
struct SmallFile {
  std::size_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};
std::optional<SmallFile> read_small_file(const std::filesystem::path& path, std::size_t limit,
                                         std::vector<std::uint8_t>& buffer);
// Whether `path` still names the file `was` describes, and that file now holds more.
bool has_grown(const std::filesystem::path& path, const SmallFile& was);

// Table files are small (the largest real one, a WMO CSV of Table D, has 361 KB): a table file
// that is not a regular file (a FIFO would block, a device never end) or that holds more than
// this is an Io error naming it, refused before its bytes are read.
inline constexpr std::size_t kTableFileLimit = std::size_t{64} << 20;
Result<std::vector<std::uint8_t>> read_table_file(const std::filesystem::path& path);
Result<std::size_t> read_table_file_into(const std::filesystem::path& path,
                                         std::vector<std::uint8_t>& buffer);
// A table file (as read_table_file) as UTF-8 text.
Result<std::string> read_table_text_file(const std::filesystem::path& path);

// Reads a whole file as UTF-8 text; text that is not UTF-8 is an Io error with a fixed
// description.
Result<std::string> read_text_file(const std::filesystem::path& path);

// Whether `path` is a readable file whose first bytes are `prefix`.
bool file_starts_with(const std::filesystem::path& path, std::string_view prefix);

// A path given as text; a NUL inside cannot name a file.
Result<std::filesystem::path> path_from_text(std::string_view text);

// What the file system reports `path` to be, following symbolic links.
enum class PathKind { Missing, Directory, RegularFile, Other };
PathKind path_kind(const std::filesystem::path& path);

inline bool path_exists(const std::filesystem::path& path) {
  return path_kind(path) != PathKind::Missing;
}

}  // namespace mervane

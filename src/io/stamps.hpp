#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace mervane {

// What the file system said of one path: enough to tell, later, whether it changed.
struct FileStamp {
  std::filesystem::path path;
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stamp_of(const std::filesystem::path& path);

// The paths a piece of work looked at, each stamped as it was when looked at: the file
// functions of this folder add to the log of their thread while a StampRecorder is alive. A
// directory's stamp changes when an entry is added to it or taken from it, a file's when it
// is written. Paths looked at while a LaggingStamps is alive are checked only when asked for:
// many files rarely changed (a table tree's hundreds of code tables), which a cache that trusts
// its checks for a while may check less often than the rest.
class StampLog {
 public:
  StampLog();
  void add(const std::filesystem::path& path);
  // Whether every path still looks as it did (the lagging ones too, where `lagging`). A path
  // changed shortly before the log began may have changed again within the same clock tick,
  // unseen: such a log never vouches.
  bool unchanged(bool lagging = true) const;

 private:
  std::vector<FileStamp> stamps_;
  std::vector<FileStamp> lagging_;
  std::int64_t began_ns_;
};

// While alive, the paths this thread's recorder notes are the log's lagging ones.
class LaggingStamps {
 public:
  LaggingStamps();
  ~LaggingStamps();
  LaggingStamps(const LaggingStamps&) = delete;
  LaggingStamps& operator=(const LaggingStamps&) = delete;

 private:
  bool previous_;
};

class StampRecorder {
 public:
  explicit StampRecorder(StampLog& log);
  ~StampRecorder();
  StampRecorder(const StampRecorder&) = delete;
  StampRecorder& operator=(const StampRecorder&) = delete;

  // Adds `path` to the log of this thread's recorder, if there is one.
  static void note(const std::filesystem::path& path);

 private:
  StampLog* previous_;
};

}  // namespace mervane

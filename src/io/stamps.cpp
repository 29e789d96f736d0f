#include "io/stamps.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace mervane {
namespace {

thread_local StampLog* active = nullptr;

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// `st` as a stamp of `path`; `found` false when the path did not resolve.
FileStamp stamp_from(const std::filesystem::path& path, bool found, const struct stat& st) {
  FileStamp stamp;
  stamp.path = path;
  if (!found) return stamp;
  stamp.exists = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtime_ns = nanoseconds(st.st_mtim);
  stamp.ctime_ns = nanoseconds(st.st_ctim);
  return stamp;
}

// Stats many paths that mostly share their directories: each directory is opened once and its
// entries are looked up from it, rather than every path resolved from the root.
class DirectoryStats {
 public:
  ~DirectoryStats() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileStamp stamp(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    if (fd_ < 0 || parent != parent_) {
      if (fd_ >= 0) ::close(fd_);
      parent_ = parent;
      fd_ = ::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    struct stat st {};
    if (fd_ < 0) return stamp_of(path);
    const bool found = ::fstatat(fd_, path.filename().c_str(), &st, 0) == 0;
    return stamp_from(path, found, st);
  }

 private:
  std::filesystem::path parent_;
  int fd_ = -1;
};

}  // namespace

FileStamp stamp_of(const std::filesystem::path& path) {
  struct stat st {};
  const bool found = ::stat(path.c_str(), &st) == 0;
  return stamp_from(path, found, st);
}

// File times come from a coarse clock: two writes a few milliseconds apart can leave the same
// time behind.
constexpr std::int64_t kClockSlackNs = 2'000'000'000;

StampLog::StampLog() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  began_ns_ = nanoseconds(now);
}

void StampLog::add(const std::filesystem::path& path) {
  stamps_.push_back(stamp_of(path));
}

bool StampLog::unchanged() const {
  DirectoryStats stats;
  return std::all_of(stamps_.begin(), stamps_.end(), [&](const FileStamp& s) {
    if (s.mtime_ns > began_ns_ - kClockSlackNs) return false;
    return stats.stamp(s.path) == s;
  });
}

StampRecorder::StampRecorder(StampLog& log) : previous_(active) {
  active = &log;
}

StampRecorder::~StampRecorder() {
  active = previous_;
}

void StampRecorder::note(const std::filesystem::path& path) {
  if (active != nullptr) active->add(path);
}

}  // namespace mervane

#include "io/stamps.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace mervane {
namespace {

thread_local StampLog* active = nullptr;
thread_local bool lagging_now = false;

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

// Whether `st` (`found` false when the path did not resolve) still shows what `was` recorded.
bool still(const FileStamp& was, bool found, const struct stat& st) {
  if (!found) return !was.exists;
  return was.exists && was.device == static_cast<std::uint64_t>(st.st_dev) &&
         was.inode == static_cast<std::uint64_t>(st.st_ino) && was.size == st.st_size &&
         was.mtime_ns == nanoseconds(st.st_mtim) && was.ctime_ns == nanoseconds(st.st_ctim);
}

// Checks many paths that mostly share their directories: each directory is opened once and its
// entries are looked up from it, rather than every path resolved from the root. The paths are
// taken as text, as a check of a whole table tree looks at hundreds of them.
class DirectoryStats {
 public:
  ~DirectoryStats() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool unchanged(const FileStamp& was) {
    const std::string& text = was.path.native();
    const std::size_t slash = text.rfind('/');
    const std::string_view parent = slash == std::string::npos ? std::string_view(".")
                                    : slash == 0               ? std::string_view("/")
                                                 : std::string_view(text).substr(0, slash);
    const char* name = slash == std::string::npos ? text.c_str() : text.c_str() + slash + 1;
    if (fd_ < 0 || parent != parent_) {
      if (fd_ >= 0) ::close(fd_);
      parent_.assign(parent);
      fd_ = ::open(parent_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd_ < 0) return stamp_of(was.path) == was;
    struct stat st {};
    const bool found = ::fstatat(fd_, name, &st, 0) == 0;
    return still(was, found, st);
  }

 private:
  std::string parent_;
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
  (lagging_now ? lagging_ : stamps_).push_back(stamp_of(path));
}

bool StampLog::unchanged(bool lagging) const {
  DirectoryStats stats;
  const auto still_so = [&](const FileStamp& s) {
    if (s.mtime_ns > began_ns_ - kClockSlackNs) return false;
    return stats.unchanged(s);
  };
  return std::all_of(stamps_.begin(), stamps_.end(), still_so) &&
         (!lagging || std::all_of(lagging_.begin(), lagging_.end(), still_so));
}

LaggingStamps::LaggingStamps() : previous_(lagging_now) {
  lagging_now = true;
}

LaggingStamps::~LaggingStamps() {
  lagging_now = previous_;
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

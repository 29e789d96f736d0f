#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "error/result.hpp"
#include "io/stamps.hpp"

namespace mervane {

// Records made from files, kept by key and made again as soon as any file or directory the
// making looked at has changed (or one it found missing has appeared). The `kept` most recently
// used are kept; calls from several threads may share a cache. `trust_for` spares the file
// system checks of an entry checked that recently, and its lagging paths (see StampLog) are
// checked only once kLaggingChecks of those spans have passed; with no trust, every path is
// checked on every call.
template <class T>
class StampedCache {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kLaggingChecks = 10;

  explicit StampedCache(std::size_t kept) : kept_(kept) {}

  // The record of `key`, made by `make` when there is none or its files have changed.
  Result<std::shared_ptr<const T>> get(const std::string& key,
                                       const std::function<Result<T>()>& make,
                                       Clock::duration trust_for = Clock::duration::zero()) {
    std::shared_ptr<const T> found;
    std::shared_ptr<const StampLog> stamps;
    const Clock::time_point now = Clock::now();
    bool whole = true;
    {
      const std::lock_guard lock(guard_);
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key != key) continue;
        entries_.splice(entries_.begin(), entries_, it);
        if (now - it->checked < trust_for) return it->record;
        found = it->record;
        stamps = it->stamps;
        whole = trust_for == Clock::duration::zero() ||
                now - it->wholly_checked >= kLaggingChecks * trust_for;
        break;
      }
    }
    // The file system is checked outside the lock: other calls need not wait for it.
    if (found && stamps->unchanged(whole)) {
      const std::lock_guard lock(guard_);
      for (Entry& entry : entries_) {
        if (entry.key != key || entry.record != found) continue;
        entry.checked = now;
        if (whole) entry.wholly_checked = now;
      }
      return found;
    }

    auto log = std::make_shared<StampLog>();
    Result<T> made = [&] {
      const StampRecorder recorder(*log);
      return make();
    }();
    if (!made) return std::move(made).error();
    auto record = std::make_shared<const T>(std::move(made).value());
    const std::lock_guard lock(guard_);
    entries_.remove_if([&](const Entry& e) { return e.key == key; });
    entries_.push_front({key, record, std::move(log), now, now});
    if (entries_.size() > kept_) entries_.pop_back();
    return record;
  }

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const T> record;
    std::shared_ptr<const StampLog> stamps;
    Clock::time_point checked;
    Clock::time_point wholly_checked;
  };

  std::size_t kept_;
  std::mutex guard_;
  std::list<Entry> entries_;  // most recently used first
};

}  // namespace mervane

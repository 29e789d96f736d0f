#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace mervane {

// A growable array of plain numbers whose new slots are not initialised: a column is written
// once, straight into its place, without zeros written first.
template <class T>
class PodArray {
 public:
  std::size_t size() const { return size_; }
  const T* data() const { return data_.get(); }
  T* data() { return data_.get(); }

  void reserve(std::size_t capacity) {
    if (capacity > capacity_) grow_to(capacity);
  }

  // `n` new slots at the end, to be written by the caller.
  T* extend(std::size_t n) {
    if (n > capacity_ - size_) grow_to(std::max(size_ + n, capacity_ + capacity_ / 2 + 16));
    T* slots = data_.get() + size_;
    size_ += n;
    return slots;
  }

  void push_back(T value) { *extend(1) = value; }

 private:
  void grow_to(std::size_t capacity) {
    auto grown = std::make_unique_for_overwrite<T[]>(capacity);
    if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_ * sizeof(T));
    data_ = std::move(grown);
    capacity_ = capacity;
  }

  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace mervane

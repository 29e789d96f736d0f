#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace mervane {

// A growable array of plain numbers whose new slots are not initialised: a column is written
// once, straight into its place, without zeros written first. It grows by realloc, which moves
// a large block by remapping its pages rather than copying and faulting them in again: the
// columns of a large message reach megabytes, and page faults are what threads decoding side by
// side contend on.
template <class T>
class PodArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodArray() = default;
  PodArray(const PodArray& other) {
    reserve(other.size_);
    if (other.size_ != 0) std::memcpy(data_, other.data_, other.size_ * sizeof(T));
    size_ = other.size_;
  }
  PodArray& operator=(const PodArray& other) {
    if (this != &other) *this = PodArray(other);
    return *this;
  }
  PodArray(PodArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  PodArray& operator=(PodArray&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ~PodArray() { std::free(data_); }

  std::size_t size() const { return size_; }
  const T* data() const { return data_; }
  T* data() { return data_; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& operator[](std::size_t i) { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  void reserve(std::size_t capacity) {
    if (capacity > capacity_) grow_to(capacity);
  }

  // `n` new slots at the end, to be written by the caller.
  T* extend(std::size_t n) {
    if (n > capacity_ - size_) grow_to(std::max(size_ + n, capacity_ + capacity_ / 2 + 16));
    T* slots = data_ + size_;
    size_ += n;
    return slots;
  }

  void push_back(T value) { *extend(1) = value; }
  T& emplace_back() { return *std::construct_at(extend(1)); }
  // Empty, keeping the storage.
  void clear() { size_ = 0; }

 private:
  void grow_to(std::size_t capacity) {
    if (capacity > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* grown = std::realloc(data_, capacity * sizeof(T));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace mervane

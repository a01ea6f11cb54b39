// Arrays of plain values left uninitialised: a page of one is touched only when a value is
// written there, so a large buffer costs nothing that a short run does not use.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace pshift::detail {

template <class T>
class Buffer {
  static_assert(std::is_trivially_default_constructible_v<T>);

 public:
  Buffer() = default;
  // Throws std::bad_alloc.
  explicit Buffer(std::size_t size) : data_(new T[size]), size_(size) {}

  T* data() noexcept { return data_.get(); }
  const T* data() const noexcept { return data_.get(); }
  std::size_t size() const noexcept { return size_; }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
};

}  // namespace pshift::detail

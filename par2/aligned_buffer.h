// Memory at the alignment its user needs: 64 bytes for the vector kernels, a page for file I/O
// (a buffer off a page boundary measured 1.1–1.3× slower there).
//
//   AlignedBuffer buffer(1 << 20, page_size, false);   // pages first touched by the writer
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace velmo {

class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  // `size` bytes at a multiple of `alignment` (a power of two); zeroed unless `zero` is false,
  // when its pages are first touched by whoever writes them.
  explicit AlignedBuffer(std::size_t size, bool zero = true, std::size_t alignment = 64)
      : alignment_(alignment) {
    Resize(size, zero);
  }
  ~AlignedBuffer() { Free(); }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  void Resize(std::size_t size, bool zero = true) {
    Free();
    data_ = static_cast<std::uint8_t*>(
        ::operator new(size > 0 ? size : 1, std::align_val_t(alignment_)));
    if (zero) std::memset(data_, 0, size);
  }
  std::uint8_t* data() const { return data_; }
  char* chars() const { return reinterpret_cast<char*>(data_); }

 private:
  void Free() {
    if (data_) ::operator delete(data_, std::align_val_t(alignment_));
    data_ = nullptr;
  }
  std::size_t alignment_ = 64;
  std::uint8_t* data_ = nullptr;
};

}  // namespace velmo

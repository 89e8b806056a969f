// Sizes rounded up to whole blocks: file system blocks for free-space checks, vector and page
// sizes for buffers.
//
//   RoundUp(std::int64_t{5000}, std::int64_t{4096})   // 8192
#pragma once

namespace velmo {

// `n` rounded up to a multiple of `to`; a `to` of 0 (a block size nobody knows) leaves it as it is.
template <typename T>
constexpr T RoundUp(T n, T to) {
  return to <= 0 ? n : (n + to - 1) / to * to;
}

}  // namespace velmo

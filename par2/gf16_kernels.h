// Region arithmetic in GF(2^16): many input regions multiplied by constants and added into many
// accumulators, the core of making and using recovery slices. Several implementations, picked at
// run time by what the processor offers; a table-based one runs everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmo::par2 {

// Region lengths are multiples of this many bytes.
inline constexpr std::size_t kGfBlock = 128;

struct GfKernel {
  const char* name;
  // Bytes of prepared data per constant.
  std::size_t coef_bytes;
  // Prepares constant c into coef_bytes bytes at out.
  void (*prepare)(std::uint16_t c, std::uint8_t* out);
  // acc[j] += sum over i of c(j, i) * in[i], word by word, for len bytes (a multiple of
  // kGfBlock). in[i] holds little-endian 16-bit words; acc[j] is in this kernel's own layout.
  // The prepared c(j, i) sits at coefs + (j * n_in + i) * coef_bytes.
  void (*mul_add)(const std::uint8_t* const* in, std::size_t n_in, std::uint8_t* const* acc,
                  std::size_t n_out, const std::uint8_t* coefs, std::size_t len);
  // Converts len bytes in place between little-endian words and this kernel's layout.
  void (*to_plain)(std::uint8_t* data, std::size_t len);
  void (*from_plain)(std::uint8_t* data, std::size_t len);
};

// The kernels this processor can run, fastest first; the table-based one is always last.
const std::vector<const GfKernel*>& AvailableKernels();
// The fastest of them.
const GfKernel& BestKernel();
// The one that runs everywhere.
const GfKernel& ScalarKernel();
// By name among the available ones; nullptr when this processor cannot run it.
const GfKernel* KernelNamed(const char* name);

}  // namespace velmo::par2

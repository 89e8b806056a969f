// Arithmetic in GF(2^16) with the PAR 2.0 format's generator 0x1100B, and the format's input
// slice constants.
#pragma once

#include <cstdint>

namespace velmo::par2 {

inline constexpr std::uint32_t kGfGenerator = 0x1100B;
inline constexpr std::uint32_t kGfOrder = 65535;  // of the multiplicative group
// Input slices a recovery set can hold: the powers of two of full order.
inline constexpr std::uint32_t kMaxInputSlices = 32768;

std::uint16_t GfMul(std::uint16_t a, std::uint16_t b);
// a to the power e (0^0 is 1).
std::uint16_t GfPow(std::uint16_t a, std::uint32_t e);
// The multiplicative inverse; a must not be 0.
std::uint16_t GfInv(std::uint16_t a);
// The discrete logarithm base 2 of a non-zero a, in [0, 65535).
std::uint32_t GfLog(std::uint16_t a);
// 2 to the power e (any e).
std::uint16_t GfExp(std::uint32_t e);

// The constant of input slice `index` (from 0, < kMaxInputSlices): 2^n for the index-th n with
// n % 3, n % 5, n % 17 and n % 257 all non-zero.
std::uint16_t InputConstant(std::uint32_t index);

}  // namespace velmo::par2

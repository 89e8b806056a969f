/*
 * Multiplies, inverts and raises 16-bit field elements by adding, negating and scaling their
 * logarithms to base 2. The tables behind this are built on the first call that needs them and
 * only read afterwards, so several threads can share them.
 */
#include "gf16.h"

#include <array>
#include <vector>

namespace velmo::par2 {
namespace {

struct Tables {
  std::vector<std::uint16_t> log = std::vector<std::uint16_t>(65536);
  // Twice the group's order, so a sum of two logarithms needs no reduction.
  std::vector<std::uint16_t> exp = std::vector<std::uint16_t>(2 * kGfOrder);
  std::vector<std::uint16_t> constant_log;

  Tables() {
    std::uint32_t x = 1;
    for (std::uint32_t i = 0; i < kGfOrder; ++i) {
      exp[i] = exp[i + kGfOrder] = static_cast<std::uint16_t>(x);
      log[x] = static_cast<std::uint16_t>(i);
      x <<= 1;
      if (x & 0x10000) x ^= kGfGenerator;
    }
    constant_log.reserve(kMaxInputSlices);
    // 65535 is 3 * 5 * 17 * 257, so this keeps the n coprime to it: 1, 2, 4, 7, 8 and so on.
    // Exactly 32768 of them lie below 65535.
    for (std::uint32_t n = 1; constant_log.size() < kMaxInputSlices; ++n)
      if (n % 3 && n % 5 && n % 17 && n % 257)
        constant_log.push_back(static_cast<std::uint16_t>(n));
  }
};

const Tables& T() {
  static const Tables tables;
  return tables;
}

}  // namespace

std::uint16_t GfMul(std::uint16_t a, std::uint16_t b) {
  if (a == 0 || b == 0) return 0;
  const Tables& t = T();
  return t.exp[t.log[a] + t.log[b]];
}

std::uint16_t GfPow(std::uint16_t a, std::uint32_t e) {
  if (e == 0) return 1;
  if (a == 0) return 0;
  const Tables& t = T();
  // Logarithm times exponent can pass 32 bits, hence the 64-bit product before reducing.
  return t.exp[(static_cast<std::uint64_t>(t.log[a]) * e) % kGfOrder];
}

std::uint16_t GfInv(std::uint16_t a) {
  const Tables& t = T();
  return t.exp[(kGfOrder - t.log[a]) % kGfOrder];
}

std::uint32_t GfLog(std::uint16_t a) { return T().log[a]; }

std::uint16_t GfExp(std::uint32_t e) { return T().exp[e % kGfOrder]; }

std::uint16_t InputConstant(std::uint32_t index) { return T().exp[T().constant_log.at(index)]; }

}  // namespace velmo::par2

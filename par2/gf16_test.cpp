#include "gf16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine.h"
#include "gf16_kernels.h"

namespace velmo::par2 {
namespace {

// Multiplication the slow way: shift and add, reducing by the generator.
std::uint16_t SlowMul(std::uint16_t a, std::uint16_t b) {
  std::uint32_t r = 0, x = a;
  for (int i = 0; i < 16; ++i) {
    if (b & (1 << i)) r ^= x;
    x <<= 1;
    if (x & 0x10000) x ^= kGfGenerator;
  }
  return static_cast<std::uint16_t>(r);
}

TEST(Gf16, MultiplyInverseAndPowerAgreeWithShiftAndAdd) {
  std::mt19937 rng(7);
  for (int k = 0; k < 20000; ++k) {
    const auto a = static_cast<std::uint16_t>(rng()), b = static_cast<std::uint16_t>(rng());
    ASSERT_EQ(GfMul(a, b), SlowMul(a, b)) << a << " * " << b;
    if (a) {
      ASSERT_EQ(GfMul(a, GfInv(a)), 1);
    }
  }
  std::uint16_t p = 1;
  for (std::uint32_t e = 0; e < 70; ++e, p = SlowMul(p, 0x1234)) ASSERT_EQ(GfPow(0x1234, e), p);
}

TEST(Gf16, InputConstantsStartAsTheFormatLists) {
  const std::uint16_t first[] = {2, 4, 16, 128, 256, 2048, 8192, 16384, 4107, 32856, 17132};
  for (std::uint32_t i = 0; i < std::size(first); ++i) EXPECT_EQ(InputConstant(i), first[i]);
  // All 32768 are distinct and of full order.
  std::vector<bool> seen(65536);
  for (std::uint32_t i = 0; i < kMaxInputSlices; ++i) {
    const std::uint16_t c = InputConstant(i);
    ASSERT_FALSE(seen[c]);
    seen[c] = true;
    ASSERT_NE(GfPow(c, 65535 / 3), 1);
    ASSERT_NE(GfPow(c, 65535 / 5), 1);
    ASSERT_NE(GfPow(c, 65535 / 17), 1);
    ASSERT_NE(GfPow(c, 65535 / 257), 1);
  }
}

// Every kernel this machine runs (the scalar fallback always among them) against word-by-word
// multiplication, over shapes that hit every width of the kernels' accumulator groups, their
// sub-batches of inputs and chunk ends, with regions at odd offsets (the kernels take any
// address) and the bytes around every region checked untouched. Run by both compilers' builds:
// clang 14 once built the GFNI kernel to read its constants from the wrong place.
TEST(Gf16Kernels, EveryKernelMatchesWordByWordMultiplication) {
  struct Shape {
    std::size_t n_in, n_out, len, skew;  // skew: bytes each region sits past an aligned start
  };
  const Shape shapes[] = {{1, 1, 128, 0},         {3, 5, 384, 1},    {7, 2, 8192, 0},
                          {40, 9, 4096 + 128, 3}, {1000, 3, 256, 0}, {33, 17, 640, 2},
                          {65, 12, 128 * 37, 63}, {2, 6, 128, 5},    {31, 7, 4096 * 3 + 256, 17},
                          {4, 11, 1024, 1},       {9, 4, 256, 8},    {1, 8, 128, 64}};
  constexpr std::size_t kGuard = 64;
  constexpr std::uint8_t kCanary = 0xa5;
  ASSERT_EQ(AvailableKernels().back(), &ScalarKernel());
  std::mt19937 rng(11);
  for (const GfKernel* kernel : AvailableKernels()) {
    for (const Shape& sh : shapes) {
      SCOPED_TRACE(std::string(kernel->name) + " " + std::to_string(sh.n_in) + "x" +
                   std::to_string(sh.n_out) + "x" + std::to_string(sh.len) + " +" +
                   std::to_string(sh.skew));
      std::vector<std::vector<std::uint16_t>> in(sh.n_in, std::vector<std::uint16_t>(sh.len / 2));
      for (auto& row : in)
        for (auto& w : row) w = static_cast<std::uint16_t>(rng());
      std::vector<std::vector<std::uint16_t>> coef(sh.n_out, std::vector<std::uint16_t>(sh.n_in));
      for (auto& row : coef)
        for (auto& c : row)
          c = rng() % 8 == 0 ? static_cast<std::uint16_t>(rng() % 2)
                             : static_cast<std::uint16_t>(rng());
      // Accumulators start non-zero: the kernels add.
      std::vector<std::vector<std::uint16_t>> start(sh.n_out,
                                                    std::vector<std::uint16_t>(sh.len / 2));
      for (auto& row : start)
        for (auto& w : row) w = static_cast<std::uint16_t>(rng());

      // Each region with a guard of canaries before and after it.
      const std::size_t stride = kGuard + sh.skew + sh.len + kGuard;
      AlignedBuffer in_mem(sh.n_in * stride), acc_mem(sh.n_out * stride),
          coef_mem(sh.n_in * sh.n_out * kernel->coef_bytes);
      std::memset(in_mem.data(), kCanary, sh.n_in * stride);
      std::memset(acc_mem.data(), kCanary, sh.n_out * stride);
      std::vector<const std::uint8_t*> ip;
      std::vector<std::uint8_t*> ap;
      for (std::size_t i = 0; i < sh.n_in; ++i) {
        std::uint8_t* p = in_mem.data() + i * stride + kGuard + sh.skew;
        std::memcpy(p, in[i].data(), sh.len);
        ip.push_back(p);
      }
      for (std::size_t j = 0; j < sh.n_out; ++j) {
        std::uint8_t* p = acc_mem.data() + j * stride + kGuard + sh.skew;
        std::memcpy(p, start[j].data(), sh.len);
        ap.push_back(p);
        kernel->from_plain(ap[j], sh.len);
        for (std::size_t i = 0; i < sh.n_in; ++i)
          kernel->prepare(coef[j][i], coef_mem.data() + (j * sh.n_in + i) * kernel->coef_bytes);
      }
      kernel->mul_add(ip.data(), sh.n_in, ap.data(), sh.n_out, coef_mem.data(), sh.len);
      for (std::size_t j = 0; j < sh.n_out; ++j) {
        kernel->to_plain(ap[j], sh.len);
        std::vector<std::uint16_t> got(sh.len / 2);
        std::memcpy(got.data(), ap[j], sh.len);
        for (std::size_t w = 0; w < sh.len / 2; ++w) {
          std::uint16_t want = start[j][w];
          for (std::size_t i = 0; i < sh.n_in; ++i) want ^= SlowMul(coef[j][i], in[i][w]);
          ASSERT_EQ(got[w], want) << "output " << j << " word " << w;
        }
      }
      auto guards_intact = [&](AlignedBuffer& mem, std::size_t regions) {
        for (std::size_t r = 0; r < regions; ++r) {
          const std::uint8_t* p = mem.data() + r * stride;
          for (std::size_t k = 0; k < kGuard + sh.skew; ++k)
            if (p[k] != kCanary) return false;
          for (std::size_t k = kGuard + sh.skew + sh.len; k < stride; ++k)
            if (p[k] != kCanary) return false;
        }
        return true;
      };
      EXPECT_TRUE(guards_intact(in_mem, sh.n_in)) << "an input's neighbours were written";
      EXPECT_TRUE(guards_intact(acc_mem, sh.n_out)) << "an accumulator's neighbours were written";
      for (std::size_t i = 0; i < sh.n_in; ++i)
        ASSERT_EQ(std::memcmp(ip[i], in[i].data(), sh.len), 0) << "input " << i << " changed";
    }
  }
}

}  // namespace
}  // namespace velmo::par2

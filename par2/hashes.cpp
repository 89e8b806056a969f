/*
 * Computes MD5 and CRC-32 over data that arrives in pieces, picking at run time among portable
 * code, AVX2 with carry-less multiplication, and AVX-512. Data passed to an MD5 object first fills
 * its partial block, then runs through the block function straight from the caller's memory, and
 * the remainder waits for the next call. Several MD5 streams can advance together, one per vector
 * lane, once each has reached a block boundary. CRC input is folded down to 16 bytes by the widest
 * usable path, and lookup tables finish it. The paths for one hash leave the same state behind, so
 * calls of different sizes and levels can be mixed on one object.
 */
#include "hashes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMO_PAR2_X86 1
#endif

namespace velmo::par2 {
namespace {

// Upper limit on the instruction sets used: 2 allows AVX-512, 1 stops at AVX2 and PCLMULQDQ, and 0
// leaves the portable code. It is atomic so that changing it while other threads hash is not a
// data race.
std::atomic<int> hash_level{2};

// s must be 1 to 31, because a shift by 32 is undefined. The MD5 steps use 4 to 23.
inline std::uint32_t Rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Built byte by byte, so p needs no alignment and the result is little-endian on any host. The
// bytes 01 02 03 04 give 0x04030201.
inline std::uint32_t Load32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// The rounds' boolean functions are written so that the additions independent of b can start
// before b is known: that shortens the one long chain MD5 is made of.
#define MD5_F(a, b, c, d, x, s, k)              \
  a += (x) + (k) + ((((c) ^ (d)) & (b)) ^ (d)); \
  a = Rotl(a, s) + (b)
// The two halves of G have no set bit in common, since one is masked by ~d and the other by d.
// Adding them one after the other therefore equals adding their OR.
#define MD5_G(a, b, c, d, x, s, k) \
  a += (x) + (k) + ((c) & ~(d));   \
  a += ((b) & (d));                \
  a = Rotl(a, s) + (b)
#define MD5_H(a, b, c, d, x, s, k)    \
  a += (x) + (k) + ((b) ^ (c) ^ (d)); \
  a = Rotl(a, s) + (b)
#define MD5_I(a, b, c, d, x, s, k)       \
  a += (x) + (k) + ((c) ^ ((b) | ~(d))); \
  a = Rotl(a, s) + (b)

// The 64 steps of an MD5 block, in each implementation's step functions and message words.
#define VELMO_MD5_STEPS(F, G, H, I, x)   \
  F(a, b, c, d, x[0], 7, 0xd76aa478u);   \
  F(d, a, b, c, x[1], 12, 0xe8c7b756u);  \
  F(c, d, a, b, x[2], 17, 0x242070dbu);  \
  F(b, c, d, a, x[3], 22, 0xc1bdceeeu);  \
  F(a, b, c, d, x[4], 7, 0xf57c0fafu);   \
  F(d, a, b, c, x[5], 12, 0x4787c62au);  \
  F(c, d, a, b, x[6], 17, 0xa8304613u);  \
  F(b, c, d, a, x[7], 22, 0xfd469501u);  \
  F(a, b, c, d, x[8], 7, 0x698098d8u);   \
  F(d, a, b, c, x[9], 12, 0x8b44f7afu);  \
  F(c, d, a, b, x[10], 17, 0xffff5bb1u); \
  F(b, c, d, a, x[11], 22, 0x895cd7beu); \
  F(a, b, c, d, x[12], 7, 0x6b901122u);  \
  F(d, a, b, c, x[13], 12, 0xfd987193u); \
  F(c, d, a, b, x[14], 17, 0xa679438eu); \
  F(b, c, d, a, x[15], 22, 0x49b40821u); \
  G(a, b, c, d, x[1], 5, 0xf61e2562u);   \
  G(d, a, b, c, x[6], 9, 0xc040b340u);   \
  G(c, d, a, b, x[11], 14, 0x265e5a51u); \
  G(b, c, d, a, x[0], 20, 0xe9b6c7aau);  \
  G(a, b, c, d, x[5], 5, 0xd62f105du);   \
  G(d, a, b, c, x[10], 9, 0x02441453u);  \
  G(c, d, a, b, x[15], 14, 0xd8a1e681u); \
  G(b, c, d, a, x[4], 20, 0xe7d3fbc8u);  \
  G(a, b, c, d, x[9], 5, 0x21e1cde6u);   \
  G(d, a, b, c, x[14], 9, 0xc33707d6u);  \
  G(c, d, a, b, x[3], 14, 0xf4d50d87u);  \
  G(b, c, d, a, x[8], 20, 0x455a14edu);  \
  G(a, b, c, d, x[13], 5, 0xa9e3e905u);  \
  G(d, a, b, c, x[2], 9, 0xfcefa3f8u);   \
  G(c, d, a, b, x[7], 14, 0x676f02d9u);  \
  G(b, c, d, a, x[12], 20, 0x8d2a4c8au); \
  H(a, b, c, d, x[5], 4, 0xfffa3942u);   \
  H(d, a, b, c, x[8], 11, 0x8771f681u);  \
  H(c, d, a, b, x[11], 16, 0x6d9d6122u); \
  H(b, c, d, a, x[14], 23, 0xfde5380cu); \
  H(a, b, c, d, x[1], 4, 0xa4beea44u);   \
  H(d, a, b, c, x[4], 11, 0x4bdecfa9u);  \
  H(c, d, a, b, x[7], 16, 0xf6bb4b60u);  \
  H(b, c, d, a, x[10], 23, 0xbebfbc70u); \
  H(a, b, c, d, x[13], 4, 0x289b7ec6u);  \
  H(d, a, b, c, x[0], 11, 0xeaa127fau);  \
  H(c, d, a, b, x[3], 16, 0xd4ef3085u);  \
  H(b, c, d, a, x[6], 23, 0x04881d05u);  \
  H(a, b, c, d, x[9], 4, 0xd9d4d039u);   \
  H(d, a, b, c, x[12], 11, 0xe6db99e5u); \
  H(c, d, a, b, x[15], 16, 0x1fa27cf8u); \
  H(b, c, d, a, x[2], 23, 0xc4ac5665u);  \
  I(a, b, c, d, x[0], 6, 0xf4292244u);   \
  I(d, a, b, c, x[7], 10, 0x432aff97u);  \
  I(c, d, a, b, x[14], 15, 0xab9423a7u); \
  I(b, c, d, a, x[5], 21, 0xfc93a039u);  \
  I(a, b, c, d, x[12], 6, 0x655b59c3u);  \
  I(d, a, b, c, x[3], 10, 0x8f0ccc92u);  \
  I(c, d, a, b, x[10], 15, 0xffeff47du); \
  I(b, c, d, a, x[1], 21, 0x85845dd1u);  \
  I(a, b, c, d, x[8], 6, 0x6fa87e4fu);   \
  I(d, a, b, c, x[15], 10, 0xfe2ce6e0u); \
  I(c, d, a, b, x[6], 15, 0xa3014314u);  \
  I(b, c, d, a, x[13], 21, 0x4e0811a1u); \
  I(a, b, c, d, x[4], 6, 0xf7537e82u);   \
  I(d, a, b, c, x[11], 10, 0xbd3af235u); \
  I(c, d, a, b, x[2], 15, 0x2ad7d2bbu);  \
  I(b, c, d, a, x[9], 21, 0xeb86d391u)

// Advances state over whole 64-byte blocks. Zero blocks leave it unchanged, which Md5::Update
// relies on when its input is short.
void Md5Blocks(std::uint32_t* state, const std::uint8_t* p, std::size_t blocks) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks; --blocks, p += 64) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = Load32(p + 4 * i);
    // MD5 adds the state from before the block to the result of the 64 steps, so it has to be
    // kept. The steps rotate the roles of a, b, c and d through their arguments, and 64 is a
    // multiple of 4, so each variable ends in its own role.
    const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
    VELMO_MD5_STEPS(MD5_F, MD5_G, MD5_H, MD5_I, x);
    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

#ifdef VELMO_PAR2_X86

// Lets one function use AVX-512 while the rest of the file is built for the baseline processor.
// Such a function may run only after the matching Have check has passed.
#define VELMO_AVX512 __attribute__((target("avx512f")))

// GCC 12's AVX-512 headers start results from a self-initialised "undefined" vector, which
// its own uninitialised-use warnings then flag. Clang has neither the fault nor the warning.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// 16 streams of `blocks` 64-byte blocks: lane l reads data[l] and holds its state in
// a[l], b[l], c[l], d[l]. Each block of the 16 lanes is transposed so that one register holds
// one message word of every lane.
VELMO_AVX512 void Md5Blocks16(std::uint32_t* sa, std::uint32_t* sb, std::uint32_t* sc,
                              std::uint32_t* sd, const std::uint8_t* const* data,
                              std::size_t blocks) {
  __m512i a = _mm512_loadu_si512(sa), b = _mm512_loadu_si512(sb), c = _mm512_loadu_si512(sc),
          d = _mm512_loadu_si512(sd);
  for (std::size_t blk = 0; blk < blocks; ++blk) {
    __m512i r[16], t[16], w[16];
    // Row l is the block of lane l, so every data[l] must have blocks * 64 readable bytes,
    // including lanes whose result is not wanted.
    for (int l = 0; l < 16; ++l) r[l] = _mm512_loadu_si512(data[l] + 64 * blk);
    // Interleaves 32-bit words of neighbouring rows, then 64-bit pairs. Afterwards r[4 * i + k]
    // holds, in its four 128-bit parts, words k, k + 4, k + 8 and k + 12 of rows 4 * i to 4 * i +
    // 3.
    for (int i = 0; i < 8; ++i) {
      t[2 * i] = _mm512_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
      t[2 * i + 1] = _mm512_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
    }
    for (int i = 0; i < 4; ++i) {
      r[4 * i] = _mm512_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
      r[4 * i + 1] = _mm512_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
      r[4 * i + 2] = _mm512_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
      r[4 * i + 3] = _mm512_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
    }
    // Gathers the 128-bit parts: 0x44 takes the two low parts of each source and 0xee the two high
    // ones, then 0x88 picks the even parts and 0xdd the odd. For k = 1 this yields words 1, 5, 9
    // and 13 of all 16 rows, in lane order.
    for (int k = 0; k < 4; ++k) {
      const __m512i xl = _mm512_shuffle_i32x4(r[k], r[4 + k], 0x44);
      const __m512i xh = _mm512_shuffle_i32x4(r[k], r[4 + k], 0xee);
      const __m512i yl = _mm512_shuffle_i32x4(r[8 + k], r[12 + k], 0x44);
      const __m512i yh = _mm512_shuffle_i32x4(r[8 + k], r[12 + k], 0xee);
      w[k] = _mm512_shuffle_i32x4(xl, yl, 0x88);
      w[4 + k] = _mm512_shuffle_i32x4(xl, yl, 0xdd);
      w[8 + k] = _mm512_shuffle_i32x4(xh, yh, 0x88);
      w[12 + k] = _mm512_shuffle_i32x4(xh, yh, 0xdd);
    }
    const __m512i a0 = a, b0 = b, c0 = c, d0 = d;
// The parameters a to d hide the outer variables of the same names, because the step list passes
// them in rotated order. The cast only changes the constant's type, since the intrinsic takes a
// signed int and the bits stay the same.
#define VELMO_STEP(f, a, b, c, d, x, s, k)                                                  \
  a = _mm512_add_epi32(                                                                     \
      b, _mm512_rol_epi32(                                                                  \
             _mm512_add_epi32(_mm512_add_epi32(a, f),                                       \
                              _mm512_add_epi32(x, _mm512_set1_epi32(static_cast<int>(k)))), \
             s))
// The last argument is a truth table indexed by the three input bits, the first operand being the
// highest. 0xca means "first ? second : third": for a first bit of 1 (indices 4 to 7) it reads
// 1100, which is the second operand.
#define VF(a, b, c, d, x, s, k) \
  VELMO_STEP(_mm512_ternarylogic_epi32(b, c, d, 0xca), a, b, c, d, x, s, k)
// G is the same choice as F with d as the selector, hence the changed operand order and the same
// 0xca.
#define VG(a, b, c, d, x, s, k) \
  VELMO_STEP(_mm512_ternarylogic_epi32(d, b, c, 0xca), a, b, c, d, x, s, k)
#define VH(a, b, c, d, x, s, k) \
  VELMO_STEP(_mm512_ternarylogic_epi32(b, c, d, 0x96), a, b, c, d, x, s, k)
// 0x39 is c ^ (b | ~d). With b = c = d = 0 that is 1, so bit 0 is set; with only d set it is 0, so
// bit 1 is clear.
#define VI(a, b, c, d, x, s, k) \
  VELMO_STEP(_mm512_ternarylogic_epi32(b, c, d, 0x39), a, b, c, d, x, s, k)
    VELMO_MD5_STEPS(VF, VG, VH, VI, w);
#undef VF
#undef VG
#undef VH
#undef VI
#undef VELMO_STEP
    a = _mm512_add_epi32(a, a0);
    b = _mm512_add_epi32(b, b0);
    c = _mm512_add_epi32(c, c0);
    d = _mm512_add_epi32(d, d0);
  }
  _mm512_storeu_si512(sa, a);
  _mm512_storeu_si512(sb, b);
  _mm512_storeu_si512(sc, c);
  _mm512_storeu_si512(sd, d);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool HaveAvx512() {
  // The level is tested on every call, ahead of the cached processor check, so it can be lowered
  // and raised again later. It can never switch on something the processor lacks.
  if (hash_level < 2) return false;
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  return have;
}

#define VELMO_AVX2 __attribute__((target("avx2")))

// The same with 8 lanes of AVX2: no three-input logic, rotations as two shifts.
VELMO_AVX2 void Transpose8(__m256i* r) {
  // Two rounds of interleaving work inside the 128-bit halves, so columns c and c + 4 end up
  // sharing a register. The final permutes pair the low halves (0x20) for column c and the high
  // halves (0x31) for column c + 4.
  __m256i t[8], u[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm256_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
  }
  for (int i = 0; i < 2; ++i) {
    u[4 * i] = _mm256_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
    u[4 * i + 1] = _mm256_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
    u[4 * i + 2] = _mm256_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
    u[4 * i + 3] = _mm256_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
  }
  // u[c] holds column c (low lane) and c + 4 (high lane) of rows 0-3; u[4 + c] of rows 4-7.
  for (int c = 0; c < 4; ++c) {
    r[c] = _mm256_permute2x128_si256(u[c], u[4 + c], 0x20);
    r[4 + c] = _mm256_permute2x128_si256(u[c], u[4 + c], 0x31);
  }
}

VELMO_AVX2 void Md5Blocks8(std::uint32_t* sa, std::uint32_t* sb, std::uint32_t* sc,
                           std::uint32_t* sd, const std::uint8_t* const* data, std::size_t blocks) {
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sa));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sb));
  __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sc));
  __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sd));
  const __m256i ones = _mm256_set1_epi32(-1);
  for (std::size_t blk = 0; blk < blocks; ++blk) {
    __m256i w[16];
    // A 64-byte block is two registers wide here. The first half gives message words 0 to 7 of all
    // eight lanes, the second words 8 to 15, each transposed on its own.
    for (int half = 0; half < 2; ++half) {
      for (int l = 0; l < 8; ++l)
        w[8 * half + l] =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data[l] + 64 * blk + 32 * half));
      Transpose8(w + 8 * half);
    }
    const __m256i a0 = a, b0 = b, c0 = c, d0 = d;
// The sum needs a name because both shifts of the rotation read it, and the braces keep that name
// local to each of the 64 steps.
#define VELMO_STEP(f, a, b, c, d, x, s, k)                                                    \
  {                                                                                           \
    const __m256i sum = _mm256_add_epi32(                                                     \
        _mm256_add_epi32(a, f), _mm256_add_epi32(x, _mm256_set1_epi32(static_cast<int>(k)))); \
    a = _mm256_add_epi32(                                                                     \
        b, _mm256_or_si256(_mm256_slli_epi32(sum, s), _mm256_srli_epi32(sum, 32 - s)));       \
  }
// d ^ (b & (c ^ d)) selects c where b is set and d elsewhere, with three operations. VG uses the
// same form with d as the selector.
#define VF(a, b, c, d, x, s, k) \
  VELMO_STEP(_mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d))), a, b, c, d, x, s, k)
#define VG(a, b, c, d, x, s, k) \
  VELMO_STEP(_mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c))), a, b, c, d, x, s, k)
#define VH(a, b, c, d, x, s, k) \
  VELMO_STEP(_mm256_xor_si256(_mm256_xor_si256(b, c), d), a, b, c, d, x, s, k)
// AVX2 has no NOT instruction, so d is inverted by XOR with all ones.
#define VI(a, b, c, d, x, s, k)                                                                    \
  VELMO_STEP(_mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, ones))), a, b, c, d, x, s, \
             k)
    VELMO_MD5_STEPS(VF, VG, VH, VI, w);
#undef VF
#undef VG
#undef VH
#undef VI
#undef VELMO_STEP
    a = _mm256_add_epi32(a, a0);
    b = _mm256_add_epi32(b, b0);
    c = _mm256_add_epi32(c, c0);
    d = _mm256_add_epi32(d, d0);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(sa), a);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(sb), b);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(sc), c);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(sd), d);
}

bool HaveAvx2() {
  if (hash_level < 1) return false;
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have;
}

#endif  // VELMO_PAR2_X86

// t[0][i] is the register after byte i alone, and t[s][i] the same after s further zero bytes.
// That lets TableCrc look up 16 bytes independently and XOR the results.
struct CrcTables {
  std::uint32_t t[16][256];
  CrcTables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
      // applied without a branch. For i = 128, seven shifts leave 1, and the eighth gives
      // 0xedb88320.
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
      t[0][i] = c;
    }
    for (int s = 1; s < 16; ++s)
      for (int i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xff];
  }
};

// The tables are built at first use, which the language makes thread-safe and which also works for
// a hash taken during static initialisation.
const CrcTables& Crc() {
  static const CrcTables tables;
  return tables;
}

// Source for both UpdateZeros functions, whose chunk size is the size of this array. A full chunk
// is long enough for the widest CRC path.
const std::uint8_t kZeros[4096] = {};

// Takes and returns the raw register, without the inversions CRC-32 has at its start and end. The
// folding functions depend on this when they pass 0 for c.
std::uint32_t TableCrc(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
  const auto& t = Crc().t;
  for (; n >= 16; n -= 16, p += 16) {
    // The register is 32 bits wide, so it only mixes with the first four bytes. p[0] has 15 bytes
    // after it in the group and so uses t[15], while p[15] has none and uses t[0].
    const std::uint32_t w = Load32(p) ^ c;
    c = t[15][w & 0xff] ^ t[14][(w >> 8) & 0xff] ^ t[13][(w >> 16) & 0xff] ^ t[12][w >> 24] ^
        t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^
        t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
  }
  for (; n; --n) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xff];
  return c;
}

#ifdef VELMO_PAR2_X86

// Folding with carry-less multiplication: four 128-bit lanes move 64 bytes ahead at a time, by
// multiplying with x^(512 +- 32) mod P (bit-reflected, as the CRC's bits are). What is left is
// 16 bytes that stand for everything folded; the tables finish them.
struct FoldConstants {
  // The number is the fold distance in bits. The lo constant multiplies the low 64 bits, which
  // come earlier in the message and must move 64 bits further, so its exponent is 64 larger than
  // that of hi.
  std::uint64_t k2048_lo, k2048_hi, k512_lo, k512_hi, k128_lo, k128_hi;
  FoldConstants() {
    k2048_lo = K(2048 + 32);
    k2048_hi = K(2048 - 32);
    k512_lo = K(512 + 32);
    k512_hi = K(512 - 32);
    k128_lo = K(128 + 32);
    k128_hi = K(128 - 32);
  }
  // Multiplies 1 by x n times, reducing by P whenever a bit leaves the top. K(32) passes
  // 0x80000000, becomes 0x04c11db7, reflects to 0xedb88320 and is returned as 0x1db710640, which
  // needs 33 bits. The final shift makes up for the product of two reflected 64-bit values coming
  // out one bit short of 128.
  static std::uint64_t K(int n) {
    std::uint32_t r = 1;  // x^n mod P, then bit-reflected and shifted as PCLMULQDQ needs
    for (int i = 0; i < n; ++i) r = (r << 1) ^ ((r & 0x80000000u) ? 0x04c11db7u : 0);
    std::uint32_t reflected = 0;
    for (int i = 0; i < 32; ++i)
      if (r & (1u << i)) reflected |= 1u << (31 - i);
    return std::uint64_t{reflected} << 1;
  }
};

// n must be a multiple of 64 and at least 64: the first four loads are unconditional, and the loop
// reads 64 bytes on each pass.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t FoldCrc(std::uint32_t c,
                                                               const std::uint8_t* p,
                                                               std::size_t n) {
  static const FoldConstants k;
  __m128i a[4];
  for (int i = 0; i < 4; ++i) a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
  // The running CRC is XORed into the first four bytes, just as the table method does, so from
  // here on it is part of the data.
  a[0] = _mm_xor_si128(a[0], _mm_cvtsi32_si128(static_cast<int>(c)));
  const __m128i k512 =
      _mm_set_epi64x(static_cast<long long>(k.k512_hi), static_cast<long long>(k.k512_lo));
  // 0x00 multiplies the two low halves and 0x11 the two high ones. The XOR of both products stands
  // for the lane 512 bits later, where the next data is added in. With n = 128 this runs once.
  for (std::size_t off = 64; off < n; off += 64) {
    for (int i = 0; i < 4; ++i) {
      const __m128i x = a[i];
      a[i] = _mm_xor_si128(
          _mm_xor_si128(_mm_clmulepi64_si128(x, k512, 0x00), _mm_clmulepi64_si128(x, k512, 0x11)),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + off + 16 * i)));
    }
  }
  const __m128i k128 =
      _mm_set_epi64x(static_cast<long long>(k.k128_hi), static_cast<long long>(k.k128_lo));
  // The four lanes lie 128 bits apart in the message, so each is moved one lane on and merged into
  // the next, oldest first.
  __m128i r = a[0];
  for (int i = 1; i < 4; ++i)
    r = _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(r, k128, 0x00), _mm_clmulepi64_si128(r, k128, 0x11)),
        a[i]);
  std::uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), r);
  // The register starts at 0 because c was already mixed in above. Passing it again would count it
  // twice.
  return TableCrc(0, rest, 16);
}

// The same with 512-bit lanes: four of them move 256 bytes ahead at a time.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) std::uint32_t FoldCrcWide(
    std::uint32_t c, const std::uint8_t* p, std::size_t n) {
  // n must be a multiple of 256 and at least 256, for the same reasons as in FoldCrc.
  static const FoldConstants k;
  __m512i a[4];
  for (int i = 0; i < 4; ++i) a[i] = _mm512_loadu_si512(p + 64 * i);
  // The zero extension matters: a plain cast would leave the upper 384 bits undefined, and they
  // would be XORed into the message.
  a[0] = _mm512_xor_si512(a[0], _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(c))));
#define VELMO_FOLD(x, kk, next)                                    \
  _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, kk, 0x00), \
                            _mm512_clmulepi64_epi128(x, kk, 0x11), next, 0x96)
  const auto hi2048 = static_cast<long long>(k.k2048_hi),
             lo2048 = static_cast<long long>(k.k2048_lo);
  // The carry-less multiply works on each 128-bit part separately, so the lo and hi pair is
  // repeated four times. The arguments run from the highest element down, which puts lo in the low
  // half.
  const __m512i k2048 =
      _mm512_set_epi64(hi2048, lo2048, hi2048, lo2048, hi2048, lo2048, hi2048, lo2048);
  for (std::size_t off = 256; off < n; off += 256)
    for (int i = 0; i < 4; ++i)
      a[i] = VELMO_FOLD(a[i], k2048, _mm512_loadu_si512(p + off + 64 * i));
  const auto hi512 = static_cast<long long>(k.k512_hi), lo512 = static_cast<long long>(k.k512_lo);
  const __m512i k512 = _mm512_set_epi64(hi512, lo512, hi512, lo512, hi512, lo512, hi512, lo512);
  // Narrows in two stages: four registers 512 bits apart become one, then its four 128-bit parts
  // become one with the 128-bit constants.
  __m512i r = a[0];
  for (int i = 1; i < 4; ++i) r = VELMO_FOLD(r, k512, a[i]);
#undef VELMO_FOLD
  const __m128i k128 =
      _mm_set_epi64x(static_cast<long long>(k.k128_hi), static_cast<long long>(k.k128_lo));
  std::uint8_t lanes[64];
  _mm512_storeu_si512(lanes, r);
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes));
  for (int i = 1; i < 4; ++i)
    x = _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k128, 0x00), _mm_clmulepi64_si128(x, k128, 0x11)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 16 * i)));
  std::uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x);
  return TableCrc(0, rest, 16);
}

// pclmul is checked as well because FoldCrcWide ends with 128-bit multiplications.
bool HaveWideClmul() {
  if (hash_level < 2) return false;
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq") &&
           __builtin_cpu_supports("pclmul");
  }();
  return have;
}

bool HaveClmul() {
  if (hash_level < 1) return false;
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  }();
  return have;
}

#endif  // VELMO_PAR2_X86

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

// length_ % 64 is also the number of bytes waiting in pending_, so no separate count is kept. With
// 60 bytes waiting and 10 new ones, 4 complete the block, it is hashed, and the other 6 go to the
// start of pending_.
void Md5::Update(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t have = length_ % 64;
  length_ += n;
  if (have) {
    const std::size_t take = n < 64 - have ? n : 64 - have;
    std::memcpy(pending_.data() + have, p, take);
    p += take;
    n -= take;
    // The block is still incomplete and all input has been taken, so hashing has to wait.
    if (have + take < 64) return;
    Md5Blocks(state_.data(), pending_.data(), 1);
  }
  Md5Blocks(state_.data(), p, n / 64);
  std::memcpy(pending_.data(), p + n / 64 * 64, n % 64);
}

void Md5::UpdateZeros(std::uint64_t n) {
  while (n) {
    const std::size_t take = n < sizeof kZeros ? static_cast<std::size_t>(n) : sizeof kZeros;
    Update(kZeros, take);
    n -= take;
  }
}

// Pads and finishes a copy, so the object itself is unchanged and can take more data afterwards.
Md5Digest Md5::Final() const {
  Md5 copy = *this;
  const std::uint64_t bits = length_ * 8;
  std::uint8_t tail[72] = {0x80};
  // Counts the bytes before the length field, the 0x80 included, so that the total is 56 modulo
  // 64. A length of 3 gives 53, ending at 64; a length of 60 has no room left and gives 60, ending
  // at 128. The largest case, 56, gives 64, and with the 8 length bytes that fills tail exactly.
  const std::size_t pad = (length_ % 64 < 56 ? 56 : 120) - length_ % 64;
  for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  copy.Update(tail, pad + 8);
  Md5Digest digest;
  for (int i = 0; i < 16; ++i)
    digest[i] = static_cast<std::uint8_t>(copy.state_[i / 4] >> (8 * (i % 4)));
  return digest;
}

void UseHashPaths(int level) { hash_level = level; }

std::size_t Md5Lanes() {
#ifdef VELMO_PAR2_X86
  if (HaveAvx512()) return 16;
  if (HaveAvx2()) return 8;
#endif
  return 1;
}

void Md5UpdateMany(Md5* const* md5, const std::uint8_t* const* data, std::size_t count,
                   std::size_t n) {
#ifdef VELMO_PAR2_X86
  // Read once and kept, so a level change during the call cannot alter the grouping. The md5
  // pointers must be distinct: lanes load their states first and store them later, so a repeated
  // object would lose one of its updates.
  const std::size_t width = Md5Lanes();
  // At most 63 bytes go to alignment, so 256 bytes leave at least three blocks for the lanes.
  if (width > 1 && count > 1 && n >= 256) {
    // Each stream is first brought to a block boundary on its own; then all go 16 (or 8) at a
    // time for the blocks they have in common, and finish one by one.
    std::vector<std::size_t> skip(count);
    std::size_t blocks = n / 64;
    for (std::size_t i = 0; i < count; ++i) {
      // The outer modulo turns 64 into 0 for a stream already on a boundary. With 10 bytes
      // waiting, skip is 54, and that Update empties the partial block so that state_ covers
      // everything so far.
      skip[i] = (64 - md5[i]->length_ % 64) % 64;
      md5[i]->Update(data[i], skip[i]);
      // The lanes move in step, so the stream with the fewest whole blocks sets the count. For n =
      // 300, a skip of 0 allows 4 blocks and a skip of 54 allows 3, so all do 3.
      blocks = std::min(blocks, (n - skip[i]) / 64);
    }
    for (std::size_t g = 0; g < count; g += width) {
      std::uint32_t sa[16], sb[16], sc[16], sd[16];
      const std::uint8_t* p[16];
      for (std::size_t l = 0; l < width; ++l) {
        // Spare lanes of the last group repeat its first stream, so they read valid memory. With
        // 18 streams and 16 lanes, the second group has two real lanes and 14 copies, whose
        // results are not stored.
        const std::size_t i = g + l < count ? g + l : g;
        sa[l] = md5[i]->state_[0];
        sb[l] = md5[i]->state_[1];
        sc[l] = md5[i]->state_[2];
        sd[l] = md5[i]->state_[3];
        p[l] = data[i] + skip[i];
      }
      if (width == 16)
        Md5Blocks16(sa, sb, sc, sd, p, blocks);
      else
        Md5Blocks8(sa, sb, sc, sd, p, blocks);
      for (std::size_t l = 0; l < width && g + l < count; ++l) {
        Md5& m = *md5[g + l];
        m.state_ = {sa[l], sb[l], sc[l], sd[l]};
        // Stays a multiple of 64, so the next Update finds nothing pending and starts on a fresh
        // block.
        m.length_ += blocks * 64;
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      // What is left differs per stream. In the example with n = 300, it is 108 bytes for a skip
      // of 0 and 54 for a skip of 54.
      const std::size_t done = skip[i] + blocks * 64;
      md5[i]->Update(data[i] + done, n - done);
    }
    return;
  }
#endif
  for (std::size_t i = 0; i < count; ++i) md5[i]->Update(data[i], n);
}

Md5Digest Md5Of(const void* data, std::size_t n) {
  Md5 md5;
  md5.Update(data, n);
  return md5.Final();
}

void Crc32::Update(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
#ifdef VELMO_PAR2_X86
  // Each path takes the whole blocks it can and leaves the rest to the next. Of 1500 bytes, the
  // wide fold takes 1280 and the remaining 220 are too few for FoldCrc, so the tables take them.
  // Of 1000 bytes, FoldCrc takes 960 where available and the tables 40.
  if (n >= 1024 && HaveWideClmul()) {
    const std::size_t folded = n / 256 * 256;
    crc_ = FoldCrcWide(crc_, p, folded);
    p += folded;
    n -= folded;
  }
  if (n >= 256 && HaveClmul()) {
    const std::size_t folded = n / 64 * 64;
    crc_ = FoldCrc(crc_, p, folded);
    p += folded;
    n -= folded;
  }
#endif
  crc_ = TableCrc(crc_, p, n);
}

void Crc32::UpdateZeros(std::uint64_t n) {
  while (n) {
    const std::size_t take = n < sizeof kZeros ? static_cast<std::size_t>(n) : sizeof kZeros;
    Update(kZeros, take);
    n -= take;
  }
}

std::uint32_t Crc32Of(const void* data, std::size_t n) {
  Crc32 crc;
  crc.Update(data, n);
  return crc.Value();
}

}  // namespace velmo::par2

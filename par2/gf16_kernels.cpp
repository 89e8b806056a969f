/*
 * Multiplies batches of input regions by GF(2^16) constants and XORs the products into
 * accumulators, with one scalar kernel and three for x86 processors. Constants are first prepared
 * into a kernel's own format, mul_add then reads them row by row, one row per output, and to_plain
 * at the end restores ordinary word order. The x86 kernels take plain inputs but keep accumulators
 * in a planar layout, so the kernel that filled an accumulator also has to finish it.
 */
#include "gf16_kernels.h"

#include <algorithm>
#include <cstring>

#include "gf16.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMO_PAR2_X86 1
#endif

namespace velmo::par2 {
namespace {

// Table-based: one 256-entry table per byte of the word, built per constant and region.
void ScalarPrepare(std::uint16_t c, std::uint8_t* out) { std::memcpy(out, &c, 2); }

// The constant for output j and input i sits at index j * n_in + i, two bytes each. len must be
// even, since words are taken as byte pairs, low byte first.
void ScalarMulAdd(const std::uint8_t* const* in, std::size_t n_in, std::uint8_t* const* acc,
                  std::size_t n_out, const std::uint8_t* coefs, std::size_t len) {
  std::uint16_t lo[256], hi[256];
  for (std::size_t j = 0; j < n_out; ++j) {
    for (std::size_t i = 0; i < n_in; ++i) {
      std::uint16_t c;
      std::memcpy(&c, coefs + (j * n_in + i) * 2, 2);
      if (c == 0) continue;
      lo[0] = hi[0] = 0;
      // Multiplication distributes over XOR, so sixteen single-bit products settle both tables:
      // lo[x] is c * x and hi[x] is c * (x << 8).
      for (int b = 0; b < 8; ++b) {
        lo[1 << b] = GfMul(c, static_cast<std::uint16_t>(1 << b));
        hi[1 << b] = GfMul(c, static_cast<std::uint16_t>(256 << b));
      }
      for (int x = 3; x < 256; ++x) {
        if ((x & (x - 1)) == 0) continue;
        // Dropping the lowest set bit gives an entry already filled: x = 6 joins lo[4] and lo[2],
        // x = 7 joins lo[6] and lo[1]. Single-bit x are skipped above because they are the seeds.
        lo[x] = lo[x & (x - 1)] ^ lo[x & -x];
        hi[x] = hi[x & (x - 1)] ^ hi[x & -x];
      }
      const std::uint8_t* src = in[i];
      std::uint8_t* dst = acc[j];
      for (std::size_t k = 0; k < len; k += 2) {
        const std::uint16_t p = lo[src[k]] ^ hi[src[k + 1]];
        dst[k] ^= static_cast<std::uint8_t>(p);
        dst[k + 1] ^= static_cast<std::uint8_t>(p >> 8);
      }
    }
  }
}

void Identity(std::uint8_t*, std::size_t) {}

const GfKernel kScalar{"scalar", 2, ScalarPrepare, ScalarMulAdd, Identity, Identity};

#ifdef VELMO_PAR2_X86

// Inputs are turned into the kernels' planar layout a chunk at a time, into a buffer on the
// stack, so that each is converted once however many accumulators it feeds. (Not a thread_local
// vector: MinGW's destructors of those have crashed and hung threads at their exit.)
constexpr std::size_t kScratchBytes = 96 * 1024;

// Aligned by hand: GCC for 64-bit Windows does not align stack variables beyond 16 bytes.
struct Scratch {
  // The 64 spare bytes leave kScratchBytes usable after the start moves up by as much as 63.
  std::uint8_t raw[kScratchBytes + 64];
  std::uint8_t* Aligned() {
    auto p = reinterpret_cast<std::uintptr_t>(raw);
    // Rounds up to a multiple of 64: an address ending in 0x10 becomes one ending in 0x40, and an
    // aligned one stays. The aligned loads and stores on the scratch would fault without this.
    return reinterpret_cast<std::uint8_t*>((p + 63) & ~std::uintptr_t{63});
  }
};

// Bytes of each input converted per round, so that n_in chunks fit the scratch together. With 32
// inputs the share is 98304 / 32 = 3072 bytes, rounded down to whole kGfBlock; with 16 it would be
// 6144, which the cap cuts to 4096.
std::size_t ChunkFor(std::size_t n_in, std::size_t len) {
  std::size_t chunk = kScratchBytes / (n_in ? n_in : 1) / kGfBlock * kGfBlock;
  if (chunk < kGfBlock) chunk = kGfBlock;
  if (chunk > 4096) chunk = 4096;
  return chunk < len ? chunk : len;
}

// ---- AVX-512 with GFNI: each 128-byte block holds the low bytes of its 64 words, then the
// high bytes; a product is four 8x8 bit-matrix transforms (GF2P8AFFINEQB).

// c * 2^k for k = 0..15: every product by c is a sum of these.
void Basis(std::uint16_t c, std::uint16_t* p) {
  // Kept in 32 bits so that the bit shifted out of the word can still be tested: 0x8000 becomes
  // 0x10000, and the XOR with 0x1100B folds that to 0x100B.
  std::uint32_t x = c;
  for (int k = 0; k < 16; ++k) {
    p[k] = static_cast<std::uint16_t>(x);
    x <<= 1;
    if (x & 0x10000) x ^= kGfGenerator;
  }
}

// The four 8x8 bit matrices of a product by c, as GF2P8AFFINEQB reads them (row i, for output
// bit i, in byte 7 - i): low byte from low byte, low from high, high from low, high from high.
void GfniPrepare(std::uint16_t c, std::uint8_t* out) {
  std::uint16_t p[16];
  Basis(c, p);
  std::uint64_t m[4] = {0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    // p[j] is the product for input bit j alone, so output bit i is the parity of the input bits
    // whose p has bit i set; each row collects those as a mask. For c = 1, row i is 1 << i, so the
    // first and last matrices are the identity 0x0102040810204080 and the two between them are
    // zero.
    std::uint64_t row[4] = {0, 0, 0, 0};
    for (int j = 0; j < 8; ++j) {
      row[0] |= std::uint64_t{(p[j] >> i) & 1u} << j;
      row[1] |= std::uint64_t{(p[8 + j] >> i) & 1u} << j;
      row[2] |= std::uint64_t{(p[j] >> (8 + i)) & 1u} << j;
      row[3] |= std::uint64_t{(p[8 + j] >> (8 + i)) & 1u} << j;
    }
    for (int k = 0; k < 4; ++k) m[k] |= row[k] << (8 * (7 - i));
  }
  std::memcpy(out, m, sizeof m);
}

// Lets these functions use the instructions without the whole program being built for them. They
// may run only where Detect() found the features, else the processor raises an illegal
// instruction.
#define VELMO_GFNI __attribute__((target("avx512f,avx512bw,avx512vbmi,gfni")))

// Byte positions 0, 2, ... 126 across a pair of registers: in the two-register permute, bit 6 of
// an index picks the second one. Adding 1 gives the odd positions, the high bytes.
VELMO_GFNI inline __m512i EvenBytes() {
  alignas(64) std::uint8_t idx[64];
  for (int k = 0; k < 64; ++k) idx[k] = static_cast<std::uint8_t>(2 * k);
  return _mm512_load_si512(idx);
}

// Works in place because both halves of a block are loaded before either is stored. len must be a
// multiple of 128.
VELMO_GFNI void GfniFromPlain(std::uint8_t* data, std::size_t len) {
  const __m512i even = EvenBytes();
  const __m512i odd = _mm512_add_epi8(even, _mm512_set1_epi8(1));
  for (std::size_t k = 0; k < len; k += 128) {
    const __m512i v0 = _mm512_loadu_si512(data + k), v1 = _mm512_loadu_si512(data + k + 64);
    _mm512_storeu_si512(data + k, _mm512_permutex2var_epi8(v0, even, v1));
    _mm512_storeu_si512(data + k + 64, _mm512_permutex2var_epi8(v0, odd, v1));
  }
}

// The inverse of GfniFromPlain. Indexes below 64 take from the low bytes, those from 64 up from
// the high bytes, so word 0 is rebuilt from positions 0 and 64. i0 covers words 0 to 31 of a
// block, i1 the rest.
VELMO_GFNI void GfniToPlain(std::uint8_t* data, std::size_t len) {
  alignas(64) std::uint8_t i0[64], i1[64];
  for (int k = 0; k < 32; ++k) {
    i0[2 * k] = static_cast<std::uint8_t>(k);
    i0[2 * k + 1] = static_cast<std::uint8_t>(64 + k);
    i1[2 * k] = static_cast<std::uint8_t>(32 + k);
    i1[2 * k + 1] = static_cast<std::uint8_t>(96 + k);
  }
  const __m512i x0 = _mm512_load_si512(i0), x1 = _mm512_load_si512(i1);
  for (std::size_t k = 0; k < len; k += 128) {
    const __m512i lo = _mm512_loadu_si512(data + k), hi = _mm512_loadu_si512(data + k + 64);
    _mm512_storeu_si512(data + k, _mm512_permutex2var_epi8(lo, x0, hi));
    _mm512_storeu_si512(data + k + 64, _mm512_permutex2var_epi8(lo, x1, hi));
  }
}

// One of a product's four bit matrices (prepared at `at`), in every lane of a register. Never
// left for the compiler to fold into the multiply as a broadcast memory operand: clang before
// 20 encodes that operand's short displacement for GF2P8AFFINEQB with the wrong scale (LLVM
// pull request 120340), so the folded form read the matrices 8 times further off than asked,
// multiplied by whatever lay there and at times ran into unmapped memory. The empty asm makes
// the broadcast a load of its own, whose encoding is right.
VELMO_GFNI inline __m512i GfniMatrix(const std::uint8_t* at) {
  long long m;
  std::memcpy(&m, at, sizeof m);
  __m512i v = _mm512_set1_epi64(m);
  __asm__("" : "+v"(v));
  return v;
}

// J accumulators at once, kept in registers across all inputs of a block.
template <int J>
VELMO_GFNI void GfniGroup(const std::uint8_t* planar, std::size_t chunk, std::size_t n_in,
                          std::uint8_t* const* acc, std::size_t offset, std::size_t n_in_total,
                          const std::uint8_t* coefs) {
  // offset applies to the accumulators alone, as planar holds just the current chunk. An
  // accumulator that starts as all zeros needs no conversion first, since zeros look the same in
  // both layouts.
  for (std::size_t b = 0; b < chunk; b += 128) {
    __m512i lo[J], hi[J];
#pragma GCC unroll 8
    for (int j = 0; j < J; ++j) {
      lo[j] = _mm512_loadu_si512(acc[j] + offset + b);
      hi[j] = _mm512_loadu_si512(acc[j] + offset + b + 64);
    }
    const std::uint8_t* src = planar + b;
    // Converted inputs lie back to back, chunk bytes apart, so the step moves to the same block of
    // the next input. The aligned loads rely on chunk being a multiple of 64.
    for (std::size_t i = 0; i < n_in; ++i, src += chunk) {
      const __m512i l = _mm512_load_si512(src), h = _mm512_load_si512(src + 64);
#pragma GCC unroll 8
      for (int j = 0; j < J; ++j) {
        // A row is n_in_total constants long even though n_in of them are used here, because coefs
        // points into the table of the full batch.
        const std::uint8_t* m = coefs + (j * n_in_total + i) * 32;
        const __m512i ll = _mm512_gf2p8affine_epi64_epi8(l, GfniMatrix(m), 0);
        const __m512i hl = _mm512_gf2p8affine_epi64_epi8(h, GfniMatrix(m + 8), 0);
        const __m512i lh = _mm512_gf2p8affine_epi64_epi8(l, GfniMatrix(m + 16), 0);
        const __m512i hh = _mm512_gf2p8affine_epi64_epi8(h, GfniMatrix(m + 24), 0);
        // 0x96 is the truth table of a three-way XOR, so one instruction adds both partial
        // products. ll and hl make up the low byte, lh and hh the high byte.
        lo[j] = _mm512_ternarylogic_epi64(lo[j], ll, hl, 0x96);
        hi[j] = _mm512_ternarylogic_epi64(hi[j], lh, hh, 0x96);
      }
    }
#pragma GCC unroll 8
    for (int j = 0; j < J; ++j) {
      _mm512_storeu_si512(acc[j] + offset + b, lo[j]);
      _mm512_storeu_si512(acc[j] + offset + b + 64, hi[j]);
    }
  }
}

// Inputs go in sub-batches small enough that their matrices for one group of accumulators
// stay in the first-level cache while the chunk is walked.
constexpr std::size_t kSubBatch = 32;
// ChunkFor can raise a small share to a full kGfBlock per input; this bound is what still keeps
// the largest sub-batch inside the scratch.
static_assert(kSubBatch * kGfBlock <= kScratchBytes, "a sub-batch's chunk fits the scratch");

// in[0..n_in) with their constants at coefs (row stride n_total constants).
VELMO_GFNI void GfniMulAddPart(const std::uint8_t* const* in, std::size_t n_in,
                               std::uint8_t* const* acc, std::size_t n_out,
                               const std::uint8_t* coefs, std::size_t n_total, std::size_t len) {
  const std::size_t chunk_max = ChunkFor(n_in, len);
  Scratch scratch;
  std::uint8_t* planar = scratch.Aligned();
  const __m512i even = EvenBytes();
  const __m512i odd = _mm512_add_epi8(even, _mm512_set1_epi8(1));
  for (std::size_t offset = 0; offset < len; offset += chunk_max) {
    // The last chunk may be shorter. Inputs are then packed at that shorter distance, which
    // GfniGroup gets as its stride.
    const std::size_t chunk = len - offset < chunk_max ? len - offset : chunk_max;
    for (std::size_t i = 0; i < n_in; ++i) {
      std::uint8_t* dst = planar + i * chunk;
      for (std::size_t k = 0; k < chunk; k += 128) {
        const __m512i v0 = _mm512_loadu_si512(in[i] + offset + k);
        const __m512i v1 = _mm512_loadu_si512(in[i] + offset + k + 64);
        _mm512_store_si512(dst + k, _mm512_permutex2var_epi8(v0, even, v1));
        _mm512_store_si512(dst + k + 64, _mm512_permutex2var_epi8(v0, odd, v1));
      }
    }
    std::size_t j = 0;
    // Fifteen outputs go as 8 + 4 + 3. acc and coefs advance together, by j pointers and j whole
    // rows. At most three outputs are left after the group of four, so the switch covers every
    // remainder.
    for (; j + 8 <= n_out; j += 8)
      GfniGroup<8>(planar, chunk, n_in, acc + j, offset, n_total, coefs + j * n_total * 32);
    if (j + 4 <= n_out) {
      GfniGroup<4>(planar, chunk, n_in, acc + j, offset, n_total, coefs + j * n_total * 32);
      j += 4;
    }
    switch (n_out - j) {
      case 3:
        GfniGroup<3>(planar, chunk, n_in, acc + j, offset, n_total, coefs + j * n_total * 32);
        break;
      case 2:
        GfniGroup<2>(planar, chunk, n_in, acc + j, offset, n_total, coefs + j * n_total * 32);
        break;
      case 1:
        GfniGroup<1>(planar, chunk, n_in, acc + j, offset, n_total, coefs + j * n_total * 32);
        break;
      default:
        break;
    }
  }
}

VELMO_GFNI void GfniMulAdd(const std::uint8_t* const* in, std::size_t n_in,
                           std::uint8_t* const* acc, std::size_t n_out, const std::uint8_t* coefs,
                           std::size_t len) {
  // 70 inputs go as 32, 32 and 6, and the XOR adds the parts up in the accumulators. Moving coefs
  // by i constants shifts the column in every row, while the row length passed on stays n_in. For
  // eight accumulators a full sub-batch reads 32 * 8 * 32 = 8192 bytes of matrices.
  for (std::size_t i = 0; i < n_in; i += kSubBatch)
    GfniMulAddPart(in + i, std::min(kSubBatch, n_in - i), acc, n_out, coefs + i * 32, n_in, len);
}

const GfKernel kGfni{"avx512-gfni", 32, GfniPrepare, GfniMulAdd, GfniToPlain, GfniFromPlain};

// ---- AVX2: each 64-byte block holds the low bytes of its 32 words, then the high bytes (in an
// order of the lanes' own); a product is eight 16-entry lookups (PSHUFB) of 4-bit parts.

void Avx2Prepare(std::uint16_t c, std::uint8_t* out) {
  // Tables 0-3 give the low byte of the product for nibble 0-3 of the word, 4-7 the high byte;
  // each twice, once per 128-bit lane.
  std::uint16_t p[16];
  Basis(c, p);
  for (int n = 0; n < 4; ++n) {
    for (int v = 0; v < 16; ++v) {
      // The product of c and the value v placed at nibble n, summed from the basis: n = 1, v = 3
      // joins p[4] and p[5], which is c * 0x30.
      std::uint16_t x = 0;
      for (int b = 0; b < 4; ++b)
        if (v & (1 << b)) x ^= p[4 * n + b];
      out[n * 32 + v] = out[n * 32 + 16 + v] = static_cast<std::uint8_t>(x);
      out[(4 + n) * 32 + v] = out[(4 + n) * 32 + 16 + v] = static_cast<std::uint8_t>(x >> 8);
    }
  }
}

#define VELMO_AVX2 __attribute__((target("avx2")))

// PSHUFB cannot move bytes between the two 128-bit lanes, so each lane is sorted alone: its eight
// low bytes first, then its eight high bytes.
VELMO_AVX2 inline __m256i SplitBytes() {
  return _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8, 10,
                          12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
}

VELMO_AVX2 inline __m256i JoinBytes() {
  return _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2, 10,
                          3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
}

// The unpacks also work lane by lane, so the words end up in the order 0-7, 16-23, 8-15, 24-31.
// The products are unaffected, as the low and high byte of a word keep the same position in their
// two registers. Both loads come before the stores, so src and dst may be the same.
VELMO_AVX2 inline void Avx2Split(const std::uint8_t* src, std::uint8_t* dst, __m256i split) {
  const __m256i v0 = _mm256_shuffle_epi8(_mm256_loadu_si256((const __m256i*)src), split);
  const __m256i v1 = _mm256_shuffle_epi8(_mm256_loadu_si256((const __m256i*)(src + 32)), split);
  _mm256_storeu_si256((__m256i*)dst, _mm256_unpacklo_epi64(v0, v1));
  _mm256_storeu_si256((__m256i*)(dst + 32), _mm256_unpackhi_epi64(v0, v1));
}

VELMO_AVX2 void Avx2FromPlain(std::uint8_t* data, std::size_t len) {
  const __m256i split = SplitBytes();
  for (std::size_t k = 0; k < len; k += 64) Avx2Split(data + k, data + k, split);
}

// The unpacks bring low and high bytes of the same words together and undo the lane order too: the
// first result holds words 0 to 15, the second 16 to 31.
VELMO_AVX2 void Avx2ToPlain(std::uint8_t* data, std::size_t len) {
  const __m256i join = JoinBytes();
  for (std::size_t k = 0; k < len; k += 64) {
    const __m256i lo = _mm256_loadu_si256((const __m256i*)(data + k));
    const __m256i hi = _mm256_loadu_si256((const __m256i*)(data + k + 32));
    _mm256_storeu_si256((__m256i*)(data + k),
                        _mm256_shuffle_epi8(_mm256_unpacklo_epi64(lo, hi), join));
    _mm256_storeu_si256((__m256i*)(data + k + 32),
                        _mm256_shuffle_epi8(_mm256_unpackhi_epi64(lo, hi), join));
  }
}

template <int J>
VELMO_AVX2 void Avx2Group(const std::uint8_t* planar, std::size_t chunk, std::size_t n_in,
                          std::uint8_t* const* acc, std::size_t offset, std::size_t n_in_total,
                          const std::uint8_t* coefs) {
  const __m256i mask = _mm256_set1_epi8(0x0f);
  for (std::size_t b = 0; b < chunk; b += 64) {
    __m256i lo[J], hi[J];
#pragma GCC unroll 8
    for (int j = 0; j < J; ++j) {
      lo[j] = _mm256_loadu_si256((const __m256i*)(acc[j] + offset + b));
      hi[j] = _mm256_loadu_si256((const __m256i*)(acc[j] + offset + b + 32));
    }
    const std::uint8_t* src = planar + b;
    for (std::size_t i = 0; i < n_in; ++i, src += chunk) {
      const __m256i l = _mm256_load_si256((const __m256i*)src);
      const __m256i h = _mm256_load_si256((const __m256i*)(src + 32));
      const __m256i n0 = _mm256_and_si256(l, mask);
      // AVX2 has no shift of single bytes; the 16-bit shift drags in bits of the neighbouring
      // byte, and the mask removes them. An index with its top bit set would make PSHUFB return 0
      // instead of a table entry.
      const __m256i n1 = _mm256_and_si256(_mm256_srli_epi16(l, 4), mask);
      const __m256i n2 = _mm256_and_si256(h, mask);
      const __m256i n3 = _mm256_and_si256(_mm256_srli_epi16(h, 4), mask);
#pragma GCC unroll 8
      for (int j = 0; j < J; ++j) {
        const auto* t = reinterpret_cast<const __m256i*>(coefs + (j * n_in_total + i) * 256);
        const __m256i rl =
            _mm256_xor_si256(_mm256_xor_si256(_mm256_shuffle_epi8(_mm256_loadu_si256(t + 0), n0),
                                              _mm256_shuffle_epi8(_mm256_loadu_si256(t + 1), n1)),
                             _mm256_xor_si256(_mm256_shuffle_epi8(_mm256_loadu_si256(t + 2), n2),
                                              _mm256_shuffle_epi8(_mm256_loadu_si256(t + 3), n3)));
        const __m256i rh =
            _mm256_xor_si256(_mm256_xor_si256(_mm256_shuffle_epi8(_mm256_loadu_si256(t + 4), n0),
                                              _mm256_shuffle_epi8(_mm256_loadu_si256(t + 5), n1)),
                             _mm256_xor_si256(_mm256_shuffle_epi8(_mm256_loadu_si256(t + 6), n2),
                                              _mm256_shuffle_epi8(_mm256_loadu_si256(t + 7), n3)));
        lo[j] = _mm256_xor_si256(lo[j], rl);
        hi[j] = _mm256_xor_si256(hi[j], rh);
      }
    }
#pragma GCC unroll 8
    for (int j = 0; j < J; ++j) {
      _mm256_storeu_si256((__m256i*)(acc[j] + offset + b), lo[j]);
      _mm256_storeu_si256((__m256i*)(acc[j] + offset + b + 32), hi[j]);
    }
  }
}

VELMO_AVX2 void Avx2MulAddPart(const std::uint8_t* const* in, std::size_t n_in,
                               std::uint8_t* const* acc, std::size_t n_out,
                               const std::uint8_t* coefs, std::size_t n_total, std::size_t len) {
  const std::size_t chunk_max = ChunkFor(n_in, len);
  Scratch scratch;
  std::uint8_t* planar = scratch.Aligned();
  const __m256i split = SplitBytes();
  for (std::size_t offset = 0; offset < len; offset += chunk_max) {
    const std::size_t chunk = len - offset < chunk_max ? len - offset : chunk_max;
    for (std::size_t i = 0; i < n_in; ++i)
      for (std::size_t k = 0; k < chunk; k += 64)
        Avx2Split(in[i] + offset + k, planar + i * chunk + k, split);
    std::size_t j = 0;
    // Outputs go in pairs; an odd count leaves one for the single version.
    for (; j + 2 <= n_out; j += 2)
      Avx2Group<2>(planar, chunk, n_in, acc + j, offset, n_total, coefs + j * n_total * 256);
    if (j < n_out)
      Avx2Group<1>(planar, chunk, n_in, acc + j, offset, n_total, coefs + j * n_total * 256);
  }
}

VELMO_AVX2 void Avx2MulAdd(const std::uint8_t* const* in, std::size_t n_in,
                           std::uint8_t* const* acc, std::size_t n_out, const std::uint8_t* coefs,
                           std::size_t len) {
  // Half the GFNI sub-batch, with tables eight times larger: 16 inputs * 2 accumulators * 256
  // bytes is again 8192. The full n_in is passed as the row length, since the rows in coefs are
  // not cut.
  for (std::size_t i = 0; i < n_in; i += kSubBatch / 2)
    Avx2MulAddPart(in + i, std::min(kSubBatch / 2, n_in - i), acc, n_out, coefs + i * 256, n_in,
                   len);
}

const GfKernel kAvx2{"avx2", 256, Avx2Prepare, Avx2MulAdd, Avx2ToPlain, Avx2FromPlain};

// ---- AVX2 with GFNI (processors with GFNI but no AVX-512): AVX2's layout, GFNI's products.

#define VELMO_GFNI256 __attribute__((target("avx2,gfni")))

// Uses the matrices GfniPrepare makes, m[0] and m[1] for the low byte, m[2] and m[3] for the high.
// They act on single bytes, so the lane order left by Avx2Split does not matter.
template <int J>
VELMO_GFNI256 void Gfni256Group(const std::uint8_t* planar, std::size_t chunk, std::size_t n_in,
                                std::uint8_t* const* acc, std::size_t offset,
                                std::size_t n_in_total, const std::uint8_t* coefs) {
  for (std::size_t b = 0; b < chunk; b += 64) {
    __m256i lo[J], hi[J];
#pragma GCC unroll 8
    for (int j = 0; j < J; ++j) {
      lo[j] = _mm256_loadu_si256((const __m256i*)(acc[j] + offset + b));
      hi[j] = _mm256_loadu_si256((const __m256i*)(acc[j] + offset + b + 32));
    }
    const std::uint8_t* src = planar + b;
    for (std::size_t i = 0; i < n_in; ++i, src += chunk) {
      const __m256i l = _mm256_load_si256((const __m256i*)src);
      const __m256i h = _mm256_load_si256((const __m256i*)(src + 32));
#pragma GCC unroll 8
      for (int j = 0; j < J; ++j) {
        long long m[4];
        std::memcpy(m, coefs + (j * n_in_total + i) * 32, sizeof m);
        lo[j] = _mm256_xor_si256(
            lo[j], _mm256_xor_si256(_mm256_gf2p8affine_epi64_epi8(l, _mm256_set1_epi64x(m[0]), 0),
                                    _mm256_gf2p8affine_epi64_epi8(h, _mm256_set1_epi64x(m[1]), 0)));
        hi[j] = _mm256_xor_si256(
            hi[j], _mm256_xor_si256(_mm256_gf2p8affine_epi64_epi8(l, _mm256_set1_epi64x(m[2]), 0),
                                    _mm256_gf2p8affine_epi64_epi8(h, _mm256_set1_epi64x(m[3]), 0)));
      }
    }
#pragma GCC unroll 8
    for (int j = 0; j < J; ++j) {
      _mm256_storeu_si256((__m256i*)(acc[j] + offset + b), lo[j]);
      _mm256_storeu_si256((__m256i*)(acc[j] + offset + b + 32), hi[j]);
    }
  }
}

VELMO_GFNI256 void Gfni256MulAddPart(const std::uint8_t* const* in, std::size_t n_in,
                                     std::uint8_t* const* acc, std::size_t n_out,
                                     const std::uint8_t* coefs, std::size_t n_total,
                                     std::size_t len) {
  const std::size_t chunk_max = ChunkFor(n_in, len);
  Scratch scratch;
  std::uint8_t* planar = scratch.Aligned();
  const __m256i split = SplitBytes();
  for (std::size_t offset = 0; offset < len; offset += chunk_max) {
    const std::size_t chunk = len - offset < chunk_max ? len - offset : chunk_max;
    for (std::size_t i = 0; i < n_in; ++i)
      for (std::size_t k = 0; k < chunk; k += 64)
        Avx2Split(in[i] + offset + k, planar + i * chunk + k, split);
    std::size_t j = 0;
    // Seven outputs go as one group of four and three single ones.
    for (; j + 4 <= n_out; j += 4)
      Gfni256Group<4>(planar, chunk, n_in, acc + j, offset, n_total, coefs + j * n_total * 32);
    for (; j < n_out; ++j)
      Gfni256Group<1>(planar, chunk, n_in, acc + j, offset, n_total, coefs + j * n_total * 32);
  }
}

VELMO_GFNI256 void Gfni256MulAdd(const std::uint8_t* const* in, std::size_t n_in,
                                 std::uint8_t* const* acc, std::size_t n_out,
                                 const std::uint8_t* coefs, std::size_t len) {
  for (std::size_t i = 0; i < n_in; i += kSubBatch)
    Gfni256MulAddPart(in + i, std::min(kSubBatch, n_in - i), acc, n_out, coefs + i * 32, n_in, len);
}

// Prepared constants have the same format as kGfni's, but accumulators do not: the byte order
// within a block differs, hence the AVX2 conversions.
const GfKernel kGfni256{"avx2-gfni", 32, GfniPrepare, Gfni256MulAdd, Avx2ToPlain, Avx2FromPlain};

#endif  // VELMO_PAR2_X86

// The order is the preference, as BestKernel takes the first. The scalar kernel is added
// unconditionally, so the list is never empty and front() is valid.
std::vector<const GfKernel*> Detect() {
  std::vector<const GfKernel*> kernels;
#ifdef VELMO_PAR2_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni"))
    kernels.push_back(&kGfni);
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("gfni"))
    kernels.push_back(&kGfni256);
  if (__builtin_cpu_supports("avx2")) kernels.push_back(&kAvx2);
#endif
  kernels.push_back(&kScalar);
  return kernels;
}

}  // namespace

// Detection happens in the first call. C++ initialises a local static once even when threads race
// for it, and the pointers stay valid because the kernels have static storage.
const std::vector<const GfKernel*>& AvailableKernels() {
  static const std::vector<const GfKernel*> kernels = Detect();
  return kernels;
}

const GfKernel& BestKernel() { return *AvailableKernels().front(); }

const GfKernel& ScalarKernel() { return kScalar; }

// nullptr means either an unknown name or a kernel this processor cannot run. name must not be
// null, and the match is exact, case included.
const GfKernel* KernelNamed(const char* name) {
  for (const GfKernel* k : AvailableKernels())
    if (std::strcmp(k->name, name) == 0) return k;
  return nullptr;
}

}  // namespace velmo::par2

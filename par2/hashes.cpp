#include "hashes.h"

#include <cstring>

namespace velmo::par2 {
namespace {

inline std::uint32_t Rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

inline std::uint32_t Load32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// The rounds' boolean functions are written so that the additions independent of b can start
// before b is known: that shortens the one long chain MD5 is made of.
#define MD5_F(a, b, c, d, x, s, k)              \
  a += (x) + (k) + ((((c) ^ (d)) & (b)) ^ (d)); \
  a = Rotl(a, s) + (b)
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

void Md5Blocks(std::uint32_t* state, const std::uint8_t* p, std::size_t blocks) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks; --blocks, p += 64) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = Load32(p + 4 * i);
    const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
    MD5_F(a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_F(d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_F(c, d, a, b, x[2], 17, 0x242070db);
    MD5_F(b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_F(a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_F(d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_F(c, d, a, b, x[6], 17, 0xa8304613);
    MD5_F(b, c, d, a, x[7], 22, 0xfd469501);
    MD5_F(a, b, c, d, x[8], 7, 0x698098d8);
    MD5_F(d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_F(c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_F(b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_F(a, b, c, d, x[12], 7, 0x6b901122);
    MD5_F(d, a, b, c, x[13], 12, 0xfd987193);
    MD5_F(c, d, a, b, x[14], 17, 0xa679438e);
    MD5_F(b, c, d, a, x[15], 22, 0x49b40821);
    MD5_G(a, b, c, d, x[1], 5, 0xf61e2562);
    MD5_G(d, a, b, c, x[6], 9, 0xc040b340);
    MD5_G(c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_G(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_G(a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_G(d, a, b, c, x[10], 9, 0x02441453);
    MD5_G(c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_G(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_G(a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_G(d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_G(c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_G(b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_G(a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_G(d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_G(c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_G(b, c, d, a, x[12], 20, 0x8d2a4c8a);
    MD5_H(a, b, c, d, x[5], 4, 0xfffa3942);
    MD5_H(d, a, b, c, x[8], 11, 0x8771f681);
    MD5_H(c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_H(b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_H(a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_H(d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_H(c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_H(b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_H(a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_H(d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_H(c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_H(b, c, d, a, x[6], 23, 0x04881d05);
    MD5_H(a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_H(d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_H(c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_H(b, c, d, a, x[2], 23, 0xc4ac5665);
    MD5_I(a, b, c, d, x[0], 6, 0xf4292244);
    MD5_I(d, a, b, c, x[7], 10, 0x432aff97);
    MD5_I(c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_I(b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_I(a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_I(d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_I(c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_I(b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_I(a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_I(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_I(c, d, a, b, x[6], 15, 0xa3014314);
    MD5_I(b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_I(a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_I(d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_I(c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_I(b, c, d, a, x[9], 21, 0xeb86d391);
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

struct CrcTables {
  std::uint32_t t[16][256];
  CrcTables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
      t[0][i] = c;
    }
    for (int s = 1; s < 16; ++s)
      for (int i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xff];
  }
};

const CrcTables& Crc() {
  static const CrcTables tables;
  return tables;
}

const std::uint8_t kZeros[4096] = {};

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::Update(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t have = length_ % 64;
  length_ += n;
  if (have) {
    const std::size_t take = n < 64 - have ? n : 64 - have;
    std::memcpy(pending_.data() + have, p, take);
    p += take;
    n -= take;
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

Md5Digest Md5::Final() const {
  Md5 copy = *this;
  const std::uint64_t bits = length_ * 8;
  std::uint8_t tail[72] = {0x80};
  const std::size_t pad = (length_ % 64 < 56 ? 56 : 120) - length_ % 64;
  for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  copy.Update(tail, pad + 8);
  Md5Digest digest;
  for (int i = 0; i < 16; ++i)
    digest[i] = static_cast<std::uint8_t>(copy.state_[i / 4] >> (8 * (i % 4)));
  return digest;
}

Md5Digest Md5Of(const void* data, std::size_t n) {
  Md5 md5;
  md5.Update(data, n);
  return md5.Final();
}

void Crc32::Update(const void* data, std::size_t n) {
  const auto& t = Crc().t;
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint32_t c = crc_;
  for (; n >= 16; n -= 16, p += 16) {
    const std::uint32_t w = Load32(p) ^ c;
    c = t[15][w & 0xff] ^ t[14][(w >> 8) & 0xff] ^ t[13][(w >> 16) & 0xff] ^ t[12][w >> 24] ^
        t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^
        t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
  }
  for (; n; --n) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xff];
  crc_ = c;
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

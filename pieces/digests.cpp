/*
 * Computes checksums incrementally behind one Digest interface: bytes go in through Update in
 * pieces of whatever size, and Hex gives the lowercase text of the result so far. The SHA family
 * is written out here on a shared block buffer, BLAKE2b keeps its own buffer because its last
 * block is treated differently, and MD5, CRC-32 and XXH3-128 wrap hashers from the included
 * headers. The SHA and BLAKE2b classes finish on a copy of their state, so asking for Hex leaves
 * the running digest able to take more bytes. Callers pick an algorithm by DigestKind through the
 * factory, and the digit counts and names are keyed by the same enum. Separately, two CRC-32
 * values can be joined without rereading the data.
 */
#include "digests.h"

#include <array>
#include <cstring>

#include "hash.h"
#include "hashes.h"

namespace velmo {

namespace {

// Writes two digits per byte, the high four bits first, so 0x4f becomes "4f" and leading zeros are
// kept.
std::string HexOf(const std::uint8_t* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(2 * n, '0');
  for (std::size_t i = 0; i < n; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return text;
}

// The rotations need n from 1 to 31, or to 63 for the 64-bit one: n = 0 would shift by the full
// width, which is undefined. Every caller here passes a constant within range.
constexpr std::uint32_t Rotr32(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
constexpr std::uint32_t Rotl32(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr std::uint64_t Rotr64(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

std::uint32_t Be32(const std::uint8_t* p) {
  // Each of the first three bytes is widened to unsigned before its shift; a plain byte would
  // promote to int, and 0x80 << 24 would reach the sign bit. Bytes 01 02 03 04 give 0x01020304.
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint64_t Be64(const std::uint8_t* p) {
  return std::uint64_t{Be32(p)} << 32 | Be32(p + 4);
}
std::uint64_t Le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  // Runs from the last byte down to the first, so p[0] ends up lowest whatever the machine's own
  // byte order.
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The block loop the Merkle–Damgård hashes share: whole blocks go to Compress, the tail waits.
template <std::size_t kBlock>
class Blocks : public Digest {
 public:
  // Between calls fill_ stays below kBlock and tail_ holds exactly the bytes not yet compressed.
  // With 64-byte blocks, 100 bytes compress one block and leave 36 waiting; 30 more top that up
  // with 28, compress it and leave 2.
  void Update(const void* data, std::size_t n) override {
    auto p = static_cast<const std::uint8_t*>(data);
    length_ += n;
    if (fill_ > 0) {
      const std::size_t take = std::min(n, kBlock - fill_);
      std::memcpy(tail_.data() + fill_, p, take);
      fill_ += take;
      p += take;
      n -= take;
      // The input is used up but the tail is still short of a block. Going on would reach the
      // final copy with n = 0 and reset fill_, losing the waiting bytes.
      if (fill_ < kBlock) return;
      Compress(tail_.data());
      fill_ = 0;
    }
    for (; n >= kBlock; p += kBlock, n -= kBlock) Compress(p);
    std::memcpy(tail_.data(), p, n);
    fill_ = n;
  }

 protected:
  // Receives exactly kBlock bytes, either straight from the caller's data or from tail_, and folds
  // them into the subclass's state.
  virtual void Compress(const std::uint8_t* block) = 0;
  // The padding of SHA-1, SHA-256 and SHA-512: 0x80, zeros, the length in bits big-endian in
  // the last `length_bytes` bytes.
  template <typename Self>
  static void Pad(Self copy, std::size_t length_bytes, Self& out) {
    // Taken before the padding goes through Update, which adds to length_ as well; the message
    // length must not count its own padding.
    const std::uint64_t bits = copy.length_ * 8;
    std::array<std::uint8_t, 2 * kBlock> pad{};
    pad[0] = 0x80;
    std::size_t n = kBlock - copy.fill_;
    // The 0x80 byte and the length must both fit, otherwise the padding runs on through another
    // block. With 64-byte blocks and 8 length bytes, a tail of 55 takes 9 bytes of padding, while
    // a tail of 56 has room for only 8 and takes 72.
    if (n < 1 + length_bytes) n += kBlock;
    // Writes the low 64 bits of the length backwards from the end; a wider length field keeps its
    // leading zeros from `pad{}`. Three message bytes are 24 bits, so the last byte is 0x18.
    for (int i = 0; i < 8; ++i) pad[n - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    // The padding ends exactly on a block boundary, so this compresses everything that was waiting
    // and the copy's h_ is the final state.
    copy.Update(pad.data(), n);
    out = copy;
  }
  std::array<std::uint8_t, kBlock> tail_{};
  std::size_t fill_ = 0;
  std::uint64_t length_ = 0;
};

class Sha1 final : public Blocks<64> {
 public:
  std::string Hex() const override {
    // Only a receiver for Pad's result: its starting state is overwritten by the padded copy, and
    // this object stays as it was.
    Sha1 done;
    Pad(*this, 8, done);
    std::uint8_t out[20];
    for (int i = 0; i < 5; ++i)
      for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(done.h_[i] >> (24 - 8 * b));
    return HexOf(out, 20);
  }

 private:
  void Compress(const std::uint8_t* block) override {
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t) w[t] = Be32(block + 4 * t);
    // Stretches the 16 words of the block to one per round. The one-bit rotation is what sets
    // SHA-1 apart from its predecessor SHA-0.
    for (int t = 16; t < 80; ++t) w[t] = Rotl32(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    for (int t = 0; t < 80; ++t) {
      std::uint32_t f, k;
      // Four stretches of 20 rounds, each with its own constant: b chooses between c and d, then
      // parity, then majority, then parity again.
      if (t < 20) {
        f = (b & c) | (~b & d);
        k = 0x5a827999;
      } else if (t < 40) {
        f = b ^ c ^ d;
        k = 0x6ed9eba1;
      } else if (t < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8f1bbcdc;
      } else {
        f = b ^ c ^ d;
        k = 0xca62c1d6;
      }
      const std::uint32_t temp = Rotl32(a, 5) + f + e + k + w[t];
      e = d;
      d = c;
      c = Rotl32(b, 30);
      b = a;
      a = temp;
    }
    // Adding the rounds' result to the old state, rather than replacing it, chains the blocks
    // together and keeps the compression from being run backwards.
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
  }
  std::array<std::uint32_t, 5> h_ = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
};

// One constant per round, taken by round number in Sha256::Compress, so both the values and their
// order are part of the algorithm.
constexpr std::array<std::uint32_t, 64> kSha256K = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

class Sha256 final : public Blocks<64> {
 public:
  std::string Hex() const override {
    Sha256 done;
    Pad(*this, 8, done);
    std::uint8_t out[32];
    for (int i = 0; i < 8; ++i)
      for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(done.h_[i] >> (24 - 8 * b));
    return HexOf(out, 32);
  }

 private:
  void Compress(const std::uint8_t* block) override {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) w[t] = Be32(block + 4 * t);
    for (int t = 16; t < 64; ++t) {
      // The third term of s0 and of s1 is a plain shift, not a rotation; the bits it drops are
      // meant to be lost.
      const std::uint32_t s0 = Rotr32(w[t - 15], 7) ^ Rotr32(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const std::uint32_t s1 = Rotr32(w[t - 2], 17) ^ Rotr32(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t v[8];
    // v[0] to v[7] stand for the working variables a to h of the standard.
    for (int i = 0; i < 8; ++i) v[i] = h_[i];
    for (int t = 0; t < 64; ++t) {
      const std::uint32_t s1 = Rotr32(v[4], 6) ^ Rotr32(v[4], 11) ^ Rotr32(v[4], 25);
      const std::uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const std::uint32_t t1 = v[7] + s1 + ch + kSha256K[t] + w[t];
      const std::uint32_t s0 = Rotr32(v[0], 2) ^ Rotr32(v[0], 13) ^ Rotr32(v[0], 22);
      const std::uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      const std::uint32_t t2 = s0 + maj;
      // t1 and t2 are already computed from the old values, so the shift may overwrite them.
      // Afterwards v[4] holds the old v[3], which is why t1 is added there, and v[0] is replaced
      // last.
      for (int i = 7; i > 0; --i) v[i] = v[i - 1];
      v[4] += t1;
      v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i) h_[i] += v[i];
  }
  std::array<std::uint32_t, 8> h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
};

// The 64-bit counterpart of kSha256K, with 80 entries for the 80 rounds.
constexpr std::array<std::uint64_t, 80> kSha512K = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

class Sha512 final : public Blocks<128> {
 public:
  std::string Hex() const override {
    // The length takes 16 bytes here; its high half is zero for anything below 2^61 bytes.
    Sha512 done;
    // With 16 length bytes, a tail of up to 111 bytes is finished in its own block; one of 112
    // leaves 16 bytes where 17 are needed and takes another block.
    Pad(*this, 16, done);
    std::uint8_t out[64];
    for (int i = 0; i < 8; ++i)
      for (int b = 0; b < 8; ++b) out[8 * i + b] = static_cast<std::uint8_t>(done.h_[i] >> (56 - 8 * b));
    return HexOf(out, 64);
  }

 private:
  void Compress(const std::uint8_t* block) override {
    std::uint64_t w[80];
    for (int t = 0; t < 16; ++t) w[t] = Be64(block + 8 * t);
    for (int t = 16; t < 80; ++t) {
      // The same schedule as in SHA-256 but with 64-bit words and different rotation distances, so
      // the two cannot share their constants.
      const std::uint64_t s0 = Rotr64(w[t - 15], 1) ^ Rotr64(w[t - 15], 8) ^ (w[t - 15] >> 7);
      const std::uint64_t s1 = Rotr64(w[t - 2], 19) ^ Rotr64(w[t - 2], 61) ^ (w[t - 2] >> 6);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint64_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = h_[i];
    for (int t = 0; t < 80; ++t) {
      const std::uint64_t s1 = Rotr64(v[4], 14) ^ Rotr64(v[4], 18) ^ Rotr64(v[4], 41);
      const std::uint64_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const std::uint64_t t1 = v[7] + s1 + ch + kSha512K[t] + w[t];
      const std::uint64_t s0 = Rotr64(v[0], 28) ^ Rotr64(v[0], 34) ^ Rotr64(v[0], 39);
      const std::uint64_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      for (int i = 7; i > 0; --i) v[i] = v[i - 1];
      v[4] += t1;
      v[0] = t1 + s0 + maj;
    }
    for (int i = 0; i < 8; ++i) h_[i] += v[i];
  }
  std::array<std::uint64_t, 8> h_ = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                     0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                     0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
};

// BLAKE2b with a 64-byte digest and no key, as b2sum computes it by default.
class Blake2b final : public Digest {
 public:
  Blake2b() {
    h_ = kIv;
    // Mixes in the first parameter word, 0x01010040: a 64-byte digest, no key, and fanout and
    // depth of 1 for plain sequential hashing. A different digest length would change the whole
    // result, not just cut it short.
    h_[0] ^= 0x01010000 ^ 64;
  }
  void Update(const void* data, std::size_t n) override {
    auto p = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
      // The last block is compressed only at the end, flagged as such.
      if (fill_ == 128) {
        // Counted before compressing, because Compress mixes in the total number of bytes up to
        // and including this block.
        count_ += 128;
        Compress(buffer_.data(), false);
        fill_ = 0;
      }
      const std::size_t take = std::min(n, 128 - fill_);
      std::memcpy(buffer_.data() + fill_, p, take);
      fill_ += take;
      p += take;
      n -= take;
    }
  }
  std::string Hex() const override {
    Blake2b done = *this;
    // Counts only real bytes, not the zeros that fill the block. An empty input therefore
    // compresses one block of zeros with a count of 0.
    done.count_ += done.fill_;
    // The buffer may still hold bytes of the block before past fill_; left there, they would enter
    // the digest.
    std::memset(done.buffer_.data() + done.fill_, 0, 128 - done.fill_);
    done.Compress(done.buffer_.data(), true);
    std::uint8_t out[64];
    // BLAKE2b is little-endian throughout, so the lowest byte of each word comes out first, the
    // reverse of the SHA classes.
    for (int i = 0; i < 8; ++i)
      for (int b = 0; b < 8; ++b) out[8 * i + b] = static_cast<std::uint8_t>(done.h_[i] >> (8 * b));
    return HexOf(out, 64);
  }

 private:
  // The same eight words that SHA-512 starts from. They seed h_ and also fill the lower half of
  // the work vector for every block.
  static constexpr std::array<std::uint64_t, 8> kIv = {
      0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
      0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  // Row r gives the order in which round r takes the message words. Rows 10 and 11 repeat rows 0
  // and 1, so the twelve rounds can index the table directly.
  static constexpr std::uint8_t kSigma[12][16] = {
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
      {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
      {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
      {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
      {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
      {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
      {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
      {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
      {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
      {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
      {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3}};

  void Compress(const std::uint8_t* block, bool last) {
    std::uint64_t m[16], v[16];
    for (int i = 0; i < 16; ++i) m[i] = Le64(block + 8 * i);
    for (int i = 0; i < 8; ++i) {
      v[i] = h_[i];
      v[i + 8] = kIv[i];
    }
    // The byte count makes equal blocks at different positions compress differently, and inverting
    // v[14] marks the final block.
    v[12] ^= count_;
    if (last) v[14] = ~v[14];
    // Mixes two message words into four words of v. The statements depend on each other's results,
    // so their order is fixed.
    const auto g = [&](int a, int b, int c, int d, std::uint64_t x, std::uint64_t y) {
      v[a] = v[a] + v[b] + x;
      v[d] = Rotr64(v[d] ^ v[a], 32);
      v[c] = v[c] + v[d];
      v[b] = Rotr64(v[b] ^ v[c], 24);
      v[a] = v[a] + v[b] + y;
      v[d] = Rotr64(v[d] ^ v[a], 16);
      v[c] = v[c] + v[d];
      v[b] = Rotr64(v[b] ^ v[c], 63);
    };
    for (int r = 0; r < 12; ++r) {
      const std::uint8_t* s = kSigma[r];
      // The first four calls mix the columns of v seen as a 4x4 square, the next four its
      // diagonals, so that each round spreads changes across the whole state.
      g(0, 4, 8, 12, m[s[0]], m[s[1]]);
      g(1, 5, 9, 13, m[s[2]], m[s[3]]);
      g(2, 6, 10, 14, m[s[4]], m[s[5]]);
      g(3, 7, 11, 15, m[s[6]], m[s[7]]);
      g(0, 5, 10, 15, m[s[8]], m[s[9]]);
      g(1, 6, 11, 12, m[s[10]], m[s[11]]);
      g(2, 7, 8, 13, m[s[12]], m[s[13]]);
      g(3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i) h_[i] ^= v[i] ^ v[i + 8];
  }

  std::array<std::uint64_t, 8> h_;
  std::array<std::uint8_t, 128> buffer_{};
  std::size_t fill_ = 0;
  std::uint64_t count_ = 0;  // below 2^64 bytes: the counter's high word stays zero
};

class Md5Digest final : public Digest {
 public:
  void Update(const void* data, std::size_t n) override { md5_.Update(data, n); }
  std::string Hex() const override {
    const par2::Md5Digest d = md5_.Final();
    return HexOf(d.data(), d.size());
  }

 private:
  par2::Md5 md5_;
};

class Crc32Digest final : public Digest {
 public:
  void Update(const void* data, std::size_t n) override { crc_.Update(data, n); }
  std::string Hex() const override {
    const std::uint32_t v = crc_.Value();
    // Highest byte first, so the text reads as the number itself: 0x0000000a gives "0000000a".
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24),
                                   static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    return HexOf(bytes, 4);
  }

 private:
  par2::Crc32 crc_;
};

class Xxh128Digest final : public Digest {
 public:
  void Update(const void* data, std::size_t n) override { hasher_.Update(data, n); }
  std::string Hex() const override { return hasher_.Digest().Hex(); }

 private:
  Hasher hasher_;
};

// x times the 32x32 matrix over GF(2) whose columns are `mat`.
std::uint32_t Times(const std::array<std::uint32_t, 32>& mat, std::uint32_t x) {
  // Bit i of x selects column i, and addition over GF(2) is XOR: x = 5 gives mat[0] ^ mat[2]. The
  // loop ends once no set bits remain.
  std::uint32_t sum = 0;
  for (int i = 0; x != 0; ++i, x >>= 1)
    if (x & 1) sum ^= mat[static_cast<std::size_t>(i)];
  return sum;
}

std::array<std::uint32_t, 32> Squared(const std::array<std::uint32_t, 32>& mat) {
  std::array<std::uint32_t, 32> out{};
  // Column i of the product is the matrix applied to its own column i. Squaring an operator for n
  // zero bits gives the one for 2n.
  for (std::size_t i = 0; i < 32; ++i) out[i] = Times(mat, mat[i]);
  return out;
}

}  // namespace

// kXxh128 leaves the switch for the return below it, which also gives a value outside the enum a
// working digest.
std::unique_ptr<Digest> MakeDigest(DigestKind kind) {
  switch (kind) {
    case DigestKind::kCrc32:
      return std::make_unique<Crc32Digest>();
    case DigestKind::kMd5:
      return std::make_unique<Md5Digest>();
    case DigestKind::kSha1:
      return std::make_unique<Sha1>();
    case DigestKind::kSha256:
      return std::make_unique<Sha256>();
    case DigestKind::kSha512:
      return std::make_unique<Sha512>();
    case DigestKind::kBlake2b:
      return std::make_unique<Blake2b>();
    case DigestKind::kXxh128:
      break;
  }
  return std::make_unique<Xxh128Digest>();
}

// Must agree with the length of what Hex returns for the same kind, two digits per byte: 20 bytes
// of SHA-1 make 40. The 16-byte digests, MD5 and XXH3-128, share the final return.
std::size_t HexDigits(DigestKind kind) {
  switch (kind) {
    case DigestKind::kCrc32:
      return 8;
    case DigestKind::kSha1:
      return 40;
    case DigestKind::kSha256:
      return 64;
    case DigestKind::kSha512:
    case DigestKind::kBlake2b:
      return 128;
    case DigestKind::kMd5:
    case DigestKind::kXxh128:
      break;
  }
  return 32;
}

// Returns string literals, so the caller has nothing to free and may keep the pointer.
const char* DigestName(DigestKind kind) {
  switch (kind) {
    case DigestKind::kCrc32:
      return "CRC-32";
    case DigestKind::kMd5:
      return "MD5";
    case DigestKind::kSha1:
      return "SHA-1";
    case DigestKind::kSha256:
      return "SHA-256";
    case DigestKind::kSha512:
      return "SHA-512";
    case DigestKind::kBlake2b:
      return "BLAKE2b";
    case DigestKind::kXxh128:
      break;
  }
  return "XXH3-128";
}

std::string DigestOf(DigestKind kind, std::string_view bytes) {
  std::unique_ptr<Digest> d = MakeDigest(kind);
  d->Update(bytes.data(), bytes.size());
  return d->Hex();
}

// Gives the CRC-32 of A followed by B from their separate values and B's length in bytes. It
// advances crc_a as if length_b zero bytes followed, then XORs in crc_b; the work grows with the
// number of bits in length_b, not with the data.
std::uint32_t Crc32Combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b) {
  if (length_b == 0) return crc_a;
  // The operator that feeds one zero bit through the reflected CRC register, then its squares:
  // 2, 4, 8, … zero bits, applied for each set bit of the length in bits' worth of bytes.
  std::array<std::uint32_t, 32> odd{};
  // Column 0 is what happens to the bit shifted out: it brings in the reflected CRC-32 polynomial.
  // Each other column just moves its bit down one place.
  odd[0] = 0xedb88320u;
  for (std::size_t i = 1; i < 32; ++i) odd[i] = 1u << (i - 1);
  std::array<std::uint32_t, 32> even = Squared(odd);  // two zero bits
  odd = Squared(even);                                // four
  // The two matrices take turns, each pass squaring the other to double the distance. For length_b
  // = 5, binary 101, the one-byte operator is applied, the two-byte one is skipped and the
  // four-byte one is applied, five bytes in all.
  for (;;) {
    even = Squared(odd);  // a zero byte, then two, four, …
    if (length_b & 1) crc_a = Times(even, crc_a);
    length_b >>= 1;
    if (length_b == 0) break;
    odd = Squared(even);
    if (length_b & 1) crc_a = Times(odd, crc_a);
    length_b >>= 1;
    if (length_b == 0) break;
  }
  return crc_a ^ crc_b;
}

}  // namespace velmo

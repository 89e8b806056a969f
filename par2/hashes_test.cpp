#include "hashes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::par2 {
namespace {

std::string Hex(const Md5Digest& d) {
  std::string s;
  for (auto b : d) s += "0123456789abcdef"[b >> 4], s += "0123456789abcdef"[b & 15];
  return s;
}

TEST(Md5, KnownDigests) {
  const struct {
    std::string text, digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(Md5Of(c.text.data(), c.text.size())), c.digest);
}

// Fed in pieces of every size, with zeros fed apart, the digest is that of the whole.
TEST(Md5, StreamedInAnyPiecesAsWhole) {
  std::string data(5000, '\0');
  for (std::size_t i = 0; i < 3000; ++i) data[i] = static_cast<char>(i * 37 + 1);
  const Md5Digest whole = Md5Of(data.data(), data.size());
  for (std::size_t piece : {1, 3, 63, 64, 65, 1000}) {
    Md5 md5;
    for (std::size_t at = 0; at < 3000; at += piece)
      md5.Update(data.data() + at, std::min(piece, 3000 - at));
    const Md5Digest prefix = Md5Of(data.data(), 3000);
    EXPECT_EQ(md5.Final(), prefix);  // Final leaves the stream going
    md5.UpdateZeros(2000);
    EXPECT_EQ(md5.Final(), whole) << piece;
  }
}

// Bit by bit, as the format's CRC is defined.
std::uint32_t SlowCrc(const std::string& s) {
  std::uint32_t c = 0xffffffffu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
  }
  return ~c;
}

// Lengths and split points that take the carry-less paths (256 and 1024 bytes and up, where the
// processor has them) and the tables for what is left.
TEST(Crc32, EveryPathAgreesWithTheBitwiseDefinition) {
  for (int level : {2, 1, 0}) {
    UseHashPaths(level);
    std::string data(5000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + i / 7);
    for (std::size_t n : {0, 1, 255, 256, 300, 1023, 1024, 1300, 4097, 5000}) {
      const std::string part = data.substr(0, n);
      EXPECT_EQ(Crc32Of(part.data(), n), SlowCrc(part)) << n;
      Crc32 split;
      split.Update(part.data(), n / 3);
      split.Update(part.data() + n / 3, n - n / 3);
      EXPECT_EQ(split.Value(), SlowCrc(part)) << n << " level " << level;
    }
  }
  UseHashPaths(2);
}

// Streams fed side by side, some not at a block boundary, end as when fed one by one, on every
// path this processor has.
TEST(Md5, ManyStreamsAtOnceAsOneByOne) {
  for (int level : {2, 1, 0}) {
    UseHashPaths(level);
    const std::size_t count = 21, n = 64 * 40 + 13;
    std::vector<std::string> data;
    std::vector<Md5> many(count), single(count);
    std::vector<Md5*> ptrs;
    std::vector<const std::uint8_t*> bytes;
    for (std::size_t i = 0; i < count; ++i) {
      data.push_back(std::string(n, static_cast<char>(i)) + std::to_string(i * 7919));
      if (i % 4 == 0) {  // a history that leaves a partial block
        many[i].Update("abc", 3);
        single[i].Update("abc", 3);
      }
      ptrs.push_back(&many[i]);
      bytes.push_back(reinterpret_cast<const std::uint8_t*>(data[i].data()));
    }
    Md5UpdateMany(ptrs.data(), bytes.data(), count, n);
    for (std::size_t i = 0; i < count; ++i) {
      single[i].Update(data[i].data(), n);
      EXPECT_EQ(many[i].Final(), single[i].Final()) << i << " level " << level;
    }
  }
  UseHashPaths(2);
}

TEST(Crc32, KnownValuesAndZeros) {
  EXPECT_EQ(Crc32Of("123456789", 9), 0xcbf43926u);
  EXPECT_EQ(Crc32Of("", 0), 0u);
  std::string data(10000, '\0');
  data[0] = 'x';
  Crc32 crc;
  crc.Update("x", 1);
  crc.UpdateZeros(9999);
  EXPECT_EQ(crc.Value(), Crc32Of(data.data(), data.size()));
}

}  // namespace
}  // namespace velmo::par2

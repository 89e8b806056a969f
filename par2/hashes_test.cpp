#include "hashes.h"

#include <gtest/gtest.h>

#include <string>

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

/*
 * Compares digests, made in one call and in uneven parts, with what the system's own tools print
 * for the same bytes, and checks that the CRC-32s of two parts combine into that of the whole. An
 * empty answer from ToolSays skips that kind, so where none of the tools is installed only the
 * CRC-32 checks remain.
 */
#include "digests.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_dir.h"

namespace {

using velmo::DigestKind;
using velmo::DigestOf;
using velmo::testing::Pattern;
using velmo::testing::ReadFile;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;

// What the tool of `program` says of `bytes`, or empty when it is not here.
std::string ToolSays(const std::string& program, const std::string& bytes) {
  if (std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) != 0) return {};
  TestDir dir;
  WriteFile(dir.Path("in"), bytes);
  if (std::system((program + " '" + dir.Path("in") + "' >'" + dir.Path("out") + "'").c_str()) != 0)
    return {};
  const std::string out = ReadFile(dir.Path("out"));
  // The tools print the digest, a space and the file name, so the text before the first space is
  // the digest.
  return out.substr(0, out.find(' '));
}

TEST(Digests, AgreeWithTheToolsThatWriteThemAtEveryBlockEdge) {
  const struct {
    DigestKind kind;
    const char* tool;
  } kinds[] = {{DigestKind::kMd5, "md5sum"},       {DigestKind::kSha1, "sha1sum"},
               {DigestKind::kSha256, "sha256sum"}, {DigestKind::kSha512, "sha512sum"},
               {DigestKind::kBlake2b, "b2sum"},    {DigestKind::kXxh128, "xxh128sum"}};
  // MD5, SHA-1 and SHA-256 pad 64-byte blocks with one byte and an 8-byte length: 55 bytes still
  // fit one block, 56 need a second. SHA-512 has the same edge at 111 and 112 of 128.
  for (const std::size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 111u, 112u, 127u, 128u, 129u, 1000u,
                                 100003u}) {
    const std::string bytes = Pattern(size);
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(k.tool) + " of " + std::to_string(size) + " bytes");
      const std::string expected = ToolSays(k.tool, bytes);
      if (expected.empty()) continue;  // not on this system
      EXPECT_EQ(DigestOf(k.kind, bytes), expected);
      EXPECT_EQ(DigestOf(k.kind, bytes).size(), velmo::HexDigits(k.kind));
      // Streamed in uneven parts, the same.
      std::unique_ptr<velmo::Digest> d = velmo::MakeDigest(k.kind);
      for (std::size_t at = 0; at < size;) {
        // Part sizes follow the offset: 1, 2, 4, 8, 16, 32 and 64 bytes, then 31 at offset 127.
        // Size 0 never enters the loop, which tests Hex() with no Update().
        const std::size_t n = std::min<std::size_t>(size - at, 1 + at % 97);
        d->Update(bytes.data() + at, n);
        at += n;
      }
      EXPECT_EQ(d->Hex(), expected);
    }
  }
  EXPECT_EQ(DigestOf(DigestKind::kCrc32, "123456789"), "cbf43926");
}

TEST(Digests, TheCrcOfAWholeComesFromItsParts) {
  const std::string bytes = Pattern(70000);
  const auto crc = [](const std::string& s) {
    return static_cast<std::uint32_t>(std::stoul(DigestOf(DigestKind::kCrc32, s), nullptr, 16));
  };
  // Cuts at 0 and 70000 leave one side empty.
  for (const std::size_t cut : {0u, 1u, 7u, 4096u, 65536u, 69999u, 70000u}) {
    const std::string a = bytes.substr(0, cut), b = bytes.substr(cut);
    EXPECT_EQ(velmo::Crc32Combine(crc(a), crc(b), b.size()), crc(bytes)) << cut;
  }
}

}  // namespace

// The checksums other tools put beside a set: CRC-32 (.sfv, a commander's .crc), MD5, SHA-1,
// SHA-256, SHA-512, BLAKE2b and XXH3-128 (the *sum files of GNU coreutils and xxhash), streamed,
// as hexadecimal text the way those tools write them.
//
//   std::unique_ptr<Digest> d = MakeDigest(DigestKind::kSha256);
//   d->Update(data, n);
//   d->Hex() == "e3b0c442…"
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmo {

enum class DigestKind { kCrc32, kMd5, kSha1, kSha256, kSha512, kBlake2b, kXxh128 };

class Digest {
 public:
  virtual ~Digest() = default;
  virtual void Update(const void* data, std::size_t n) = 0;
  // Lower-case hexadecimal of everything fed so far (CRC-32: 8 digits, as .sfv files hold it).
  virtual std::string Hex() const = 0;
};

std::unique_ptr<Digest> MakeDigest(DigestKind kind);

// The hexadecimal digits a digest of that kind has.
std::size_t HexDigits(DigestKind kind);

// A name for messages: "CRC-32", "SHA-256", …
const char* DigestName(DigestKind kind);

// The digest of `bytes` in one go.
std::string DigestOf(DigestKind kind, std::string_view bytes);

// The CRC-32 of A followed by B, from the CRC-32s of both and B's length: the whole file's CRC
// from its pieces', whatever order they were hashed in.
std::uint32_t Crc32Combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b);

}  // namespace velmo

// The two checksums of the PAR 2.0 format: MD5 (RFC 1321) and CRC-32 (the one of Ethernet and
// zip), both streamed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmo::par2 {

using Md5Digest = std::array<std::uint8_t, 16>;

class Md5 {
 public:
  Md5();
  void Update(const void* data, std::size_t n);
  // Feeds n zero bytes.
  void UpdateZeros(std::uint64_t n);
  // The digest of everything fed so far; the object stays usable (Final of a copy).
  Md5Digest Final() const;
  std::uint64_t Length() const { return length_; }

 private:
  friend void Md5UpdateMany(Md5* const* md5, const std::uint8_t* const* data, std::size_t count,
                            std::size_t n);
  std::array<std::uint32_t, 4> state_;
  std::array<std::uint8_t, 64> pending_;
  std::uint64_t length_ = 0;
};

Md5Digest Md5Of(const void* data, std::size_t n);

// md5[i]->Update(data[i], n) for every i < count, the streams hashed side by side where the
// processor can (16 at a time with AVX-512).
void Md5UpdateMany(Md5* const* md5, const std::uint8_t* const* data, std::size_t count,
                   std::size_t n);
// How many streams Md5UpdateMany hashes at once on this processor.
std::size_t Md5Lanes();

// For tests: the fastest paths MD5 and CRC-32 may take, whatever the processor offers:
// 0 plain, 1 AVX2 and 128-bit carry-less multiplication, 2 AVX-512 too (the default).
void UseHashPaths(int level);

class Crc32 {
 public:
  void Update(const void* data, std::size_t n);
  void UpdateZeros(std::uint64_t n);
  std::uint32_t Value() const { return ~crc_; }

 private:
  std::uint32_t crc_ = 0xffffffffu;
};

std::uint32_t Crc32Of(const void* data, std::size_t n);

}  // namespace velmo::par2

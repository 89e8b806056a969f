// The 128-bit hash the verification record holds: XXH3-128, written as xxh128sum writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmo {

struct Hash128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  bool operator==(const Hash128&) const = default;
  std::string Hex() const;  // 32 lowercase hexadecimal digits
  // From 32 hexadecimal digits, either case; nullopt for any other text.
  static std::optional<Hash128> FromHex(std::string_view text);
};

// Hashes bytes given in any number of parts.
class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  void Reset();
  void Update(const void* data, std::size_t size);
  Hash128 Digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The hash of `bytes` in one go.
Hash128 HashOf(std::string_view bytes);

}  // namespace velmo

/*
 * Wraps xxhash's XXH3-128, streamed through Hasher or in one call through HashOf, and converts the
 * result to and from 32 hexadecimal digits, the high half first.
 */
#include "hash.h"

#include <xxhash.h>

#include <cstdio>
#include <new>

namespace velmo {

struct Hasher::State {
  XXH3_state_t* xxh = nullptr;
};

Hasher::Hasher() : state_(std::make_unique<State>()) {
  state_->xxh = XXH3_createState();
  // A throwing constructor never runs ~Hasher, but here there is no xxhash state to free yet.
  if (state_->xxh == nullptr) throw std::bad_alloc();
  XXH3_128bits_reset(state_->xxh);
}

Hasher::~Hasher() { XXH3_freeState(state_->xxh); }

void Hasher::Reset() { XXH3_128bits_reset(state_->xxh); }

void Hasher::Update(const void* data, std::size_t size) {
  XXH3_128bits_update(state_->xxh, data, size);
}

Hash128 Hasher::Digest() const {
  // Taking the digest leaves the state unchanged, so more Update() calls may follow; Reset()
  // starts a new hash.
  const XXH128_hash_t h = XXH3_128bits_digest(state_->xxh);
  return {h.high64, h.low64};
}

Hash128 HashOf(std::string_view bytes) {
  const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
  return {h.high64, h.low64};
}

std::string Hash128::Hex() const {
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(high),
                static_cast<unsigned long long>(low));
  return text;
}

std::optional<Hash128> Hash128::FromHex(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  std::uint64_t parts[2] = {0, 0};
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = text[i];
    int d = 0;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    // Digits 0 to 15 fill the high half and 16 to 31 the low. Each shifts the earlier ones up four
    // bits: "1f" gives 1, then 31.
    parts[i / 16] = (parts[i / 16] << 4) | static_cast<std::uint64_t>(d);
  }
  return Hash128{parts[0], parts[1]};
}

}  // namespace velmo

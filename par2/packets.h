// Packets of the PAR 2.0 format: a 64-byte header ("PAR2\0PKT", length, MD5 of the rest,
// recovery set ID, type) and a body whose length is a multiple of 4.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hashes.h"

namespace velmo::par2 {

using PacketType = std::array<std::uint8_t, 16>;

PacketType MakeType(const char (&text)[17]);
inline const PacketType kMainType = MakeType("PAR 2.0\0Main\0\0\0\0");
inline const PacketType kFileDescType = MakeType("PAR 2.0\0FileDesc");
inline const PacketType kIfscType = MakeType("PAR 2.0\0IFSC\0\0\0\0");
inline const PacketType kRecoveryType = MakeType("PAR 2.0\0RecvSlic");
inline const PacketType kCreatorType = MakeType("PAR 2.0\0Creator\0");

inline constexpr std::uint8_t kMagic[8] = {'P', 'A', 'R', '2', 0, 'P', 'K', 'T'};
inline constexpr std::size_t kHeaderSize = 64;

inline std::uint64_t Pad4(std::uint64_t n) { return (n + 3) / 4 * 4; }

// A whole packet around `body` (padded with zeros to a multiple of 4).
std::vector<std::uint8_t> MakePacket(const Md5Digest& set_id, const PacketType& type,
                                     std::vector<std::uint8_t> body);
// The header of a packet of `length` bytes whose MD5 (from the set ID on) is `md5`.
std::array<std::uint8_t, kHeaderSize> MakeHeader(std::uint64_t length, const Md5Digest& md5,
                                                 const Md5Digest& set_id, const PacketType& type);

struct FileDescription {
  Md5Digest id{}, md5{}, md5_16k{};
  std::uint64_t length = 0;
  std::string name;
};

struct SliceChecksum {
  Md5Digest md5{};
  std::uint32_t crc = 0;
};

// File ID: MD5 of the 16 KiB MD5, the length and the name (unpadded).
Md5Digest FileId(const Md5Digest& md5_16k, std::uint64_t length, const std::string& name);

std::vector<std::uint8_t> MainBody(std::uint64_t slice_size, const std::vector<Md5Digest>& ids);
std::vector<std::uint8_t> FileDescBody(const FileDescription& fd);
std::vector<std::uint8_t> IfscBody(const Md5Digest& id, const std::vector<SliceChecksum>& slices);
std::vector<std::uint8_t> CreatorBody(const std::string& text);

inline std::uint64_t MainPacketSize(std::size_t files) { return kHeaderSize + 12 + 16 * files; }
inline std::uint64_t FileDescPacketSize(const std::string& name) {
  return kHeaderSize + 56 + Pad4(name.size());
}
inline std::uint64_t IfscPacketSize(std::uint64_t slices) { return kHeaderSize + 16 + 20 * slices; }
inline std::uint64_t CreatorPacketSize(const std::string& text) {
  return kHeaderSize + Pad4(text.size());
}
inline std::uint64_t RecoveryPacketSize(std::uint64_t slice_size) {
  return kHeaderSize + 4 + slice_size;
}

inline void PutLe(std::uint8_t* p, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint64_t GetLe(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace velmo::par2

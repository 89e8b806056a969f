/*
 * Builds PAR 2.0 packets in memory, byte by byte, with integers stored little-endian. The body
 * builders lay out the payload of one packet type each; MakePacket then pads a body, hashes it and
 * puts the header in front. A file's ID comes from FileId and must be set in the description
 * before FileDescBody copies it.
 */
#include "packets.h"

namespace velmo::par2 {

// The array reference admits only literals of 16 characters plus the terminator, and the
// fixed-size copy keeps their embedded zeros.
PacketType MakeType(const char (&text)[17]) {
  PacketType t;
  std::memcpy(t.data(), text, 16);
  return t;
}

std::array<std::uint8_t, kHeaderSize> MakeHeader(std::uint64_t length, const Md5Digest& md5,
                                                 const Md5Digest& set_id, const PacketType& type) {
  // Starts uninitialized; the five fields below fill all 64 bytes (8 + 8 + 16 + 16 + 16).
  std::array<std::uint8_t, kHeaderSize> h;
  std::memcpy(h.data(), kMagic, 8);
  PutLe(h.data() + 8, length, 8);
  std::memcpy(h.data() + 16, md5.data(), 16);
  std::memcpy(h.data() + 32, set_id.data(), 16);
  std::memcpy(h.data() + 48, type.data(), 16);
  return h;
}

std::vector<std::uint8_t> MakePacket(const Md5Digest& set_id, const PacketType& type,
                                     std::vector<std::uint8_t> body) {
  body.resize(Pad4(body.size()));
  // Hashes in header order from offset 32 on, so the magic, the length and the MD5 itself stay
  // outside the digest.
  Md5 md5;
  md5.Update(set_id.data(), 16);
  md5.Update(type.data(), 16);
  md5.Update(body.data(), body.size());
  // The length counts header and padding: a 7-byte body is padded to 8 and gives 72.
  const auto header = MakeHeader(kHeaderSize + body.size(), md5.Final(), set_id, type);
  std::vector<std::uint8_t> packet(kHeaderSize + body.size());
  std::memcpy(packet.data(), header.data(), kHeaderSize);
  if (!body.empty()) std::memcpy(packet.data() + kHeaderSize, body.data(), body.size());
  return packet;
}

Md5Digest FileId(const Md5Digest& md5_16k, std::uint64_t length, const std::string& name) {
  std::uint8_t len[8];
  PutLe(len, length, 8);
  Md5 md5;
  md5.Update(md5_16k.data(), 16);
  md5.Update(len, 8);
  md5.Update(name.data(), name.size());
  return md5.Final();
}

std::vector<std::uint8_t> MainBody(std::uint64_t slice_size, const std::vector<Md5Digest>& ids) {
  std::vector<std::uint8_t> body(12 + 16 * ids.size());
  PutLe(body.data(), slice_size, 8);
  PutLe(body.data() + 8, ids.size(), 4);
  for (std::size_t i = 0; i < ids.size(); ++i)
    std::memcpy(body.data() + 12 + 16 * i, ids[i].data(), 16);
  return body;
}

std::vector<std::uint8_t> FileDescBody(const FileDescription& fd) {
  // Zero-filled, so the name's padding is already in place: "001.div" takes 8 bytes, the body 64.
  std::vector<std::uint8_t> body(56 + Pad4(fd.name.size()));
  std::memcpy(body.data(), fd.id.data(), 16);
  std::memcpy(body.data() + 16, fd.md5.data(), 16);
  std::memcpy(body.data() + 32, fd.md5_16k.data(), 16);
  PutLe(body.data() + 48, fd.length, 8);
  std::memcpy(body.data() + 56, fd.name.data(), fd.name.size());
  return body;
}

std::vector<std::uint8_t> IfscBody(const Md5Digest& id, const std::vector<SliceChecksum>& slices) {
  std::vector<std::uint8_t> body(16 + 20 * slices.size());
  std::memcpy(body.data(), id.data(), 16);
  for (std::size_t i = 0; i < slices.size(); ++i) {
    std::memcpy(body.data() + 16 + 20 * i, slices[i].md5.data(), 16);
    // The CRC follows its slice's MD5: for slice 1, MD5 at 36 and CRC at 52.
    PutLe(body.data() + 32 + 20 * i, slices[i].crc, 4);
  }
  return body;
}

std::vector<std::uint8_t> CreatorBody(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace velmo::par2

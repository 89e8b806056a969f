// Planning the recovery files of a set (stream.cpp writes them).
#include <algorithm>
#include <set>

#include "gf16.h"
#include "packets.h"
#include "par2.h"
#include "set_layout.h"

namespace velmo::par2 {
namespace {

std::string Padded(std::uint64_t v, std::size_t width) {
  std::string s = std::to_string(v);
  return std::string(width > s.size() ? width - s.size() : 0, '0') + s;
}

}  // namespace

bool IdLess(const Md5Digest& a, const Md5Digest& b) {
  for (int i = 15; i >= 0; --i)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

std::uint64_t CriticalSize(const std::vector<InputFile>& inputs, std::uint64_t slice_size) {
  std::uint64_t size = MainPacketSize(inputs.size());
  for (const auto& f : inputs)
    size += FileDescPacketSize(f.name) + IfscPacketSize((f.length + slice_size - 1) / slice_size);
  return size;
}

std::uint64_t Plan::TotalSize() const {
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  return total;
}

Plan PlanRecovery(const std::vector<InputFile>& inputs, std::uint32_t recovery_pieces,
                  std::uint64_t piece_size, const std::string& base_name,
                  const std::string& creator) {
  return PlanWithSliceLimit(inputs, recovery_pieces, piece_size, kMaxSliceSize, base_name, creator);
}

Plan PlanWithSliceLimit(const std::vector<InputFile>& inputs, std::uint32_t recovery_pieces,
                        std::uint64_t piece_size, std::uint64_t max_slice,
                        const std::string& base_name, const std::string& creator) {
  if (piece_size == 0) throw Par2Error(Par2ErrorKind::kUnrepresentable, "the piece size is 0");
  if (inputs.empty()) throw Par2Error(Par2ErrorKind::kUnrepresentable, "no files to protect");
  Plan plan;
  plan.inputs = inputs;
  plan.creator = creator;
  const std::uint64_t q = (piece_size + max_slice - 1) / max_slice;
  plan.slices_per_piece = static_cast<std::uint32_t>(q);
  plan.slice_size = Pad4((piece_size + q - 1) / q);
  std::set<std::string> names;
  std::uint64_t slices = 0;
  for (const auto& f : inputs) {
    if (f.name.empty() || !names.insert(f.name).second)
      throw Par2Error(Par2ErrorKind::kUnrepresentable,
                      "empty or repeated file name \"" + f.name + "\"");
    if (f.length == 0)
      throw Par2Error(Par2ErrorKind::kUnrepresentable, "empty file \"" + f.name + "\"");
    slices += (f.length + plan.slice_size - 1) / plan.slice_size;
  }
  if (slices > kMaxInputSlices)
    throw Par2Error(Par2ErrorKind::kUnrepresentable,
                    std::to_string(slices) + " input slices, over PAR 2.0's 32768");
  plan.input_slices = static_cast<std::uint32_t>(slices);
  const std::uint64_t recovery = q * recovery_pieces;
  if (recovery > kMaxRecoverySlices)
    throw Par2Error(Par2ErrorKind::kUnrepresentable,
                    std::to_string(recovery) + " recovery slices, over 32768");
  plan.recovery_slices = static_cast<std::uint32_t>(recovery);

  const std::uint64_t common = CriticalSize(inputs, plan.slice_size) + CreatorPacketSize(creator);
  plan.files.push_back({base_name + ".par2", common, 0, 0});
  const std::size_t first_width = std::to_string(recovery).size();
  const std::size_t count_width = std::to_string(q).size();
  for (std::uint32_t v = 0; v < recovery_pieces; ++v) {
    const std::uint32_t first = static_cast<std::uint32_t>(v * q);
    plan.files.push_back(
        {base_name + ".vol" + Padded(first, first_width) + "+" + Padded(q, count_width) + ".par2",
         q * RecoveryPacketSize(plan.slice_size) + common, first, static_cast<std::uint32_t>(q)});
  }
  return plan;
}

}  // namespace velmo::par2

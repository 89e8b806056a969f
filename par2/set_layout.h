// Helpers the writer and the repairer share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hashes.h"
#include "par2.h"

namespace velmo::par2 {

// File IDs in the main packet's order: as 16-byte little-endian integers, which is how
// par2cmdline compares them.
bool IdLess(const Md5Digest& a, const Md5Digest& b);

// PlanRecovery with another limit for one slice (so tests can cut small pieces into several).
Plan PlanWithSliceLimit(const std::vector<InputFile>& inputs, std::uint32_t recovery_pieces,
                        std::uint64_t piece_size, std::uint64_t max_slice,
                        const std::string& base_name, const std::string& creator);

// Bytes of the main, file description and slice checksum packets of a set.
std::uint64_t CriticalSize(const std::vector<InputFile>& inputs, std::uint64_t slice_size);

}  // namespace velmo::par2
